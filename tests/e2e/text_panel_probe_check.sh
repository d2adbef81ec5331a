#!/bin/sh
# Vim keys on a real file through the text panel probe: "ibeta", Escape and ":w" save; an edit and ":q" ask;
# Discard closes the view and leaves the file as saved.
set -eu
probe="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'alpha\n' > "$scratch/doc.txt"
"$probe" --user-data-dir="$scratch/profile" --keybindings=vim "$scratch/doc.txt" \
    wait keys:ibeta key:Escape keys::w key:Return wait show:text_document_save_status "file:$scratch/doc.txt" \
    keys:x keys::q key:Return show click:discard_save_dialog_discard_button show "file:$scratch/doc.txt" \
    > "$scratch/out.txt"
cat > "$scratch/expected.txt" <<'LINES'
["Saved document."]
"betaalpha\n"
["betalpha\n","Close Document","Save your changes before closing this document?","doc.txt *","Cancel","Discard","Save","Saved document.","Save As"]
[]
"betaalpha\n"
LINES
diff -u "$scratch/expected.txt" "$scratch/out.txt"
