# Runs gitk on the repository in the current directory, as `gitk` with no arguments would, and prints one
# "key value" a line (times as wall-clock microseconds, [clock microseconds]):
#   first_rows     its first commit rows are on screen
#   loaded         it has read the whole history and loaded the first commit's diff
#   diff_requested 250 ms later, the given commit is selected as a click on its row does
#   diff_shown     that commit's diff is on screen in full
#   peak_rss_kib   the peak resident set of the wish process (VmHWM) by then
# gitk's own procedures are watched, not changed: Tk draws at idle time, so an idle handler queued after a
# row or the last diff line was inserted runs once it is drawn.
#
#     wish gitk_timing.tcl GITK_SCRIPT COMMIT

lassign $argv gitk_script diff_commit
set argv {}
set argc 0
set argv0 $gitk_script

proc report {key value} {
    puts "$key $value"
    flush stdout
}

proc stamp {key} {
    report $key [clock microseconds]
}

proc peak_rss_kib {} {
    set status [open /proc/[pid]/status]
    set text [read $status]
    close $status
    if {![regexp {VmHWM:\s+(\d+)} $text -> kib]} {
        return -1
    }
    return $kib
}

proc first_row_drawn {args} {
    trace remove execution drawcmittext leave first_row_drawn
    after idle {
        stamp first_rows
        after 20 wait_until_loaded
    }
}

# The whole history read and no diff still coming in.
proc wait_until_loaded {} {
    global viewcomplete curview blobdifffd treepending
    if {![info exists viewcomplete($curview)] || !$viewcomplete($curview) || [array size blobdifffd] > 0
            || [info exists treepending]} {
        after 20 wait_until_loaded
        return
    }
    stamp loaded
    after 250 select_diff_commit
}

proc select_diff_commit {} {
    global diff_commit
    set row [rowofcommit $diff_commit]
    if {$row eq ""} {
        report error "the commit is not listed"
        exit 1
    }
    trace add execution getblobdiffline leave diff_lines_read
    stamp diff_requested
    selectline $row 1
}

# getblobdiffline returns 0 once a diff was read to its end (or given up for a newer one).
proc diff_lines_read {command code result op} {
    global diffids blobdifffd diff_commit
    if {$result != 0 || [lindex $diffids 0] ne $diff_commit || [info exists blobdifffd($diffids)]} {
        return
    }
    trace remove execution getblobdiffline leave diff_lines_read
    after idle {
        stamp diff_shown
        report peak_rss_kib [peak_rss_kib]
        exit 0
    }
}

source $gitk_script
trace add execution drawcmittext leave first_row_drawn
