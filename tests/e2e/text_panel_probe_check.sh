#!/bin/sh
# Vim keys on a real file through the text panel probe: "ibeta", Escape and ":w" save; an edit and ":q" ask;
# Discard closes the view, and with it the tab, and leaves the file as saved.
set -eu
probe="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'alpha\n' > "$scratch/doc.txt"
"$probe" --user-data-dir="$scratch/profile" --keybindings=vim "$scratch/doc.txt" \
    wait keys:ibeta key:Escape keys::w key:Return wait show:text_document_save_status \
    keys:x keys::q key:Return show click:discard_save_dialog_discard_button show \
    > "$scratch/out.txt"
# The tab's close button shows the icon font's x mark, U+F00D.
close_mark=$(printf '\357\200\215')
sed "s/CLOSE_MARK/$close_mark/" > "$scratch/expected.txt" <<'LINES'
["Saved document."]
["  doc.txt *","CLOSE_MARK","Close Document","Save your changes before closing this document?","doc.txt *","Cancel","Discard","Save","Saved document.","Save As"]
[]
LINES
diff -u "$scratch/expected.txt" "$scratch/out.txt"
# Saved once, before the discarded edit.
printf 'betaalpha\n' | cmp - "$scratch/doc.txt"
