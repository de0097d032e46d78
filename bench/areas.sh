#!/bin/sh
# What an operator would write instead of quorvel: a POSIX shell loop over
# the disc's index that copies each directory's FILES.BBS with cp and
# prints the console lines and the area control file with printf. It forks
# nothing but cp: the area number is padded and the index path turned into
# a host path with the shell's own expansions.
#
#   areas.sh <disc dir> <list dir> <list dir as DOS path>
#
# Writes HCDAREAS.CTL, with CR LF line ends, in the current directory.
set -u
disc=$1 lists=$2 dos_lists=$3
cr=$(printf '\r')
blanks=$(printf ' \t')

title= date=
while IFS= read -r line; do
  line=${line%"$cr"}
  case $line in
    DISC_TITLE=*) title=${line#*\"} title=${title%%\"*} ;;
    DISC_DATE=*) date=${line#*\"} date=${date%%\"*} ;;
  esac
done <"$disc/CDROM.CFG"

exec 3>HCDAREAS.CTL
printf '%% Areas file of Vandrosk.\r\n%% %s CDROM, %s.\r\n%% Created by Quorvel\r\n\r\n' \
  "$title" "$date" >&3

number=0
while IFS= read -r line; do
  line=${line%"$cr"}
  case $line in
    ---*) break ;;
    '') continue ;;
  esac
  directory=${line%%["$blanks"]*}
  description=${line#"$directory"}
  description=${description#"${description%%[!"$blanks"]*}"}
  directory=${directory%\\}
  # \SET000\AREA000001 becomes /SET000/AREA000001.
  host= rest=$directory
  while :; do
    case $rest in
      *\\*) host=$host${rest%%\\*}/ rest=${rest#*\\} ;;
      *) host=$host$rest; break ;;
    esac
  done
  number=$((number + 1))
  case $number in
    ?) area=00$number ;;
    ??) area=0$number ;;
    *) area=$number ;;
  esac
  printf '[%s] M:%s >> %s\r\n' "$area" "$directory" "$description"
  printf 'executing ``copy %s\\files.bbs %s\\HC%s.BBS'"''"'\r\n' "$directory" "$dos_lists" "$area" >&2
  cp "$disc$host/FILES.BBS" "$lists/HC$area.BBS"
  printf 'Area HC%s\r\n        Access           Disgrace/S\r\n        FileInfo         %s\r\n        Download         M:%s\r\n        FileList         %s\\HC%s.BBS\r\nEnd Area\r\n\r\n' \
    "$area" "$description" "$directory" "$dos_lists" "$area" >&3
done <"$disc/_BBS/DIRS.TXT"
exec 3>&-
