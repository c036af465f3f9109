#!/bin/sh
# Windows programs in a console of their own, as Explorer starts them for
# an image dropped onto them: under Wine, run on a pseudo-terminal of its
# own, a program is the only process on its console and standard input is
# that console. Each tells what it did, ends with one line that says how it
# went (and where the files are), and waits for Enter before the window
# would close.
#   sh window_pause_check.sh FOLDER D88CUT.exe D88INFO.exe D88PUT.exe D88MERGE.exe MAKE_IMAGES.exe WINE...
# (WINE: the tests' emulator)
set -u
folder=$1 d88cut=$2 d88info=$3 d88put=$4 d88merge=$5 make_images=$6
shift 6
mkdir -p "$folder" && cd "$folder" || exit 1
rm -rf ./* && mkdir elsewhere || exit 1
head -c 5000 /dev/zero > blank.d88 # no disk image at all
"$@" "$make_images" demo . > /dev/null 2>&1 || exit 1 # demo.d88: a program disk
cp demo.d88 elsewhere/demo.d88 || exit 1
"$@" "$make_images" web web > /dev/null 2>&1 || exit 1 # worn and short disks

fail() { echo "window_pause_check: $*" >&2; exit 1; }

# What the window showed, as one string: the terminal's control sequences,
# the console's line wraps and the spaces (which Wine's console may draw as
# cursor moves) taken out.
plain() { sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r\n '; }
squeeze() { printf '%s' "$1" | tr -d ' '; }

# Runs the program with its arguments as Explorer would, types Enter once it
# says it waits (Wine may take a while to start it on a busy machine, and a
# key typed before its console is up would be lost), and leaves what the
# window showed in $shown and the status in $status. Wine's console now and
# then loses even a key typed after the prompt, so while the program still
# waits Enter is typed again every 5 s.
in_window() {
  command=
  for word in "$@"; do command="$command \"$word\""; done
  rm -f enter.fifo && : > typed.txt && mkfifo enter.fifo || exit 1
  timeout 120 script -qec "$command" /dev/null < enter.fifo > typed.txt &
  running=$!
  exec 3> enter.fifo
  waited=0
  until plain < typed.txt | grep -q "PressEntertoclosethiswindow."; do
    waited=$((waited + 1))
    [ $waited -le 1000 ] && kill -0 $running 2> /dev/null || break
    sleep 0.1
  done
  printf '\r' >&3
  ticks=0
  while kill -0 $running 2> /dev/null; do
    sleep 0.1
    ticks=$((ticks + 1))
    # In a subshell: a window that closed meanwhile ends only that.
    [ $((ticks % 50)) -ne 0 ] || (printf '\r' >&3) 2> /dev/null
  done
  exec 3>&-
  wait $running
  status=$?
  shown=$(plain < typed.txt)
}

# The lines, in this order, and nothing after the last but the wait.
expect_in_order() {
  what=$1
  shift
  rest=$shown
  for line in "$@"; do
    words=$(squeeze "$line")
    case $rest in
      *"$words"*) rest=${rest#*"$words"} ;;
      *) fail "$what: missing, or out of order: $line (got: $shown)" ;;
    esac
  done
  case $rest in
    PressEntertoclosethiswindow.*) ;;
    *) fail "$what: the window does not end with its outcome (got: $shown)" ;;
  esac
}

# A file that is no disk image: nothing cut, and why.
in_window "$@" "$d88cut" blank.d88
[ $status -eq 0 ] || fail "d88cut blank.d88: status $status with Enter typed"
expect_in_order "d88cut blank.d88" "not a disk image the programs read" \
  "Nothing cut: this file is no disk image that d88cut reads (the line above says why)."

# The program disk: its files cut beside it, and the window says so.
in_window "$@" "$d88cut" demo.d88
[ $status -eq 0 ] || fail "d88cut demo.d88: status $status"
expect_in_order "d88cut demo.d88" "cutting ... ZARERU" "cutting ... MB001" \
  "Done: the 15 files of the program disk are cut, in the folder that holds the image."
[ -f ZARERU ] && [ -f MB001 ] || fail "d88cut demo.d88 wrote no ZARERU or MB001"

# Sectors dumped with an error status: done, but their bytes may be wrong;
# a file that could not be read whole: not done whole. Each in the folder
# of its image.
cd web || exit 1
in_window "$@" "$d88cut" worn.d88
[ $status -eq 0 ] || fail "d88cut worn.d88: status $status"
expect_in_order "d88cut worn.d88" "MA004: sector C13 H0 R8 N1 (track 26) was dumped with a data CRC error" \
  "Done: the 15 files of the program disk are cut, in the folder that holds the image; 2 of their sectors were dumped with an error status, so their bytes may be wrong (the lines above say which)."
in_window "$@" "$d88cut" track80.d88
[ $status -eq 2 ] || fail "d88cut track80.d88: status $status"
expect_in_order "d88cut track80.d88" "MB001: only 1280 of 1792 bytes could be read from the image" \
  "Not done whole: 14 of the 15 files of the program disk are cut whole (the lines above say what is wrong); the files written are in the folder that holds the image."
cd .. || exit 1

# An image in another folder than the program's: the window says where the
# files went.
in_window "$@" "$d88cut" elsewhere/demo.d88
[ $status -eq 0 ] || fail "d88cut elsewhere/demo.d88: status $status"
expect_in_order "d88cut elsewhere/demo.d88" \
  "Done: the 15 files of the program disk are cut, in the folder d88cut was started in, not the image's."

# Started with no image, as by a double click.
in_window "$@" "$d88cut"
[ $status -eq 1 ] || fail "d88cut alone: status $status"
expect_in_order "d88cut alone" "To use d88cut from Explorer, drop one D88 image onto d88cut.exe: the files appear in the image's folder."

# An image dropped onto d88info: the listing, then which disk d88cut cuts,
# after its last line.
in_window "$@" "$d88info" demo.d88
[ $status -eq 0 ] || fail "d88info demo.d88: status $status"
expect_in_order "d88info demo.d88" "demo.d88: 697008 bytes, D88, 1 disk" \
  "disk 0 track 159: 16 sectors: C79 H1 R1-16 N1" \
  "Listed: disk 0 is the program disk, the one d88cut cuts."

# An image dropped onto d88put alone: what d88put needs, in words.
in_window "$@" "$d88put" demo.d88
[ $status -eq 1 ] || fail "d88put demo.d88: status $status"
expect_in_order "d88put demo.d88" \
  "Nothing written: d88put needs two things, the image the files were cut from and the folder that holds them, edited or not." \
  "d88put IMAGE.d88 NEW.d88" \
  "with the image's name, and a new name for the copy that gets the files."

# Dumps dropped onto d88merge together: the new image beside the first,
# named after it, and never over a file; one dump alone is no merge.
cd web || exit 1
in_window "$@" "$d88merge" dump1.d88 dump2.d88 dump3.d88
[ $status -eq 0 ] || fail "d88merge dump1-3: status $status"
expect_in_order "d88merge dump1-3" "d88merge: the new image: dump1-merged.d88" "3 mended" \
  "Done: the dumps are merged into the new image named above, beside the first dump; every sector of it was read clean."
cmp -s dump1-merged.d88 program.d88 || fail "d88merge dump1-3: dump1-merged.d88 is not the clean disk"
in_window "$@" "$d88merge" dump1.d88 dump2.d88 dump3.d88
[ $status -eq 2 ] || fail "d88merge dump1-3 again: status $status"
expect_in_order "d88merge dump1-3 again" "d88merge: dump1-merged.d88: exists already; d88merge writes only a new file, never over one" \
  "Not written: the lines above say why; no file was written or changed."
cmp -s dump1-merged.d88 program.d88 || fail "d88merge dump1-3 again: dump1-merged.d88 changed"
cp worn.d88 wornA.d88 && cp worn.d88 wornB.d88 && cp worn.d88 wornC.d88 || exit 1
in_window "$@" "$d88merge" wornA.d88 wornB.d88 wornC.d88
[ $status -eq 3 ] || fail "d88merge worn: status $status"
expect_in_order "d88merge worn" "d88merge: the new image: wornA-merged.d88" "d88merge: dump tracks 26, 80 again" \
  "Done, with doubts: the dumps are merged into the new image named above, beside the first dump, but some of its sectors are not proven (the lines above name them and the tracks worth dumping again)."
[ -f wornA-merged.d88 ] || fail "d88merge worn: no wornA-merged.d88"
in_window "$@" "$d88merge" dump1.d88
[ $status -eq 1 ] || fail "d88merge dump1: status $status"
expect_in_order "d88merge dump1" \
  "To merge dumps from Explorer, select every dump of one disk (three or more) and drop them onto d88merge.exe together: the new image appears beside the first, named after it with -merged.d88."
cd .. || exit 1

# No Enter: after 3 s it is still waiting.
command=
for word in "$@" "$d88cut" blank.d88; do command="$command \"$word\""; done
( sleep 10 ) | timeout 3 script -qec "$command" /dev/null > /dev/null
status=$?
[ $status -eq 124 ] || fail "ended with status $status before Enter was typed"
echo "window_pause_check: passed"
