#!/bin/sh
# Makes a small DVD-Video title set with dvdauthor and copies one of its VOBs to OUT:
#   menu  - VTS_01_0.VOB: a menu with two buttons (subpicture and highlight by spumux)
#   title - VTS_01_1.VOB: a 4-second title of three cells with a spumux subtitle stream
# usage: MakeDvdVob.sh pal|ntsc menu|title OUT
set -eu
standard=$1 which=$2 out=$3
case $standard in
  pal) target=pal-dvd size=720x576 rate=25 format=PAL ;;
  ntsc) target=ntsc-dvd size=720x480 rate=30000/1001 format=NTSC ;;
  *) echo "unknown standard $standard" >&2; exit 2 ;;
esac
h=${size#*x}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
ff="ffmpeg -nostdin -v error -y"
$ff -f lavfi -i testsrc=size=$size:rate=$rate -f lavfi -i sine=frequency=440:sample_rate=48000 -t 4 \
  -target $target -g 12 -ac 2 title.mpg
$ff -f lavfi -i testsrc=size=$size:rate=$rate -f lavfi -i anullsrc=r=48000 -t 2 -target $target -g 12 -ac 2 menubg.mpg
# Button images: two boxes, their highlight and selection outlines (4 colors at most).
box="drawbox=x=100:y=100:w=200:h=60:t=fill,drawbox=x=100:y=$((h - 160)):w=200:h=60:t=fill"
frame="drawbox=x=96:y=96:w=208:h=68:t=4,drawbox=x=96:y=$((h - 164)):w=208:h=68:t=4"
$ff -f lavfi -i "color=c=black@0.0:s=$size,format=rgba,$(echo "$box" | sed 's/t=fill/color=white@1:t=fill/g')" -frames:v 1 -update 1 menu.png
$ff -f lavfi -i "color=c=black@0.0:s=$size,format=rgba,$(echo "$frame" | sed 's/t=4/color=red@1:t=4/g')" -frames:v 1 -update 1 hl.png
$ff -f lavfi -i "color=c=black@0.0:s=$size,format=rgba,$(echo "$frame" | sed 's/t=4/color=yellow@1:t=4/g')" -frames:v 1 -update 1 sel.png
cat > menu.xml <<XML
<subpictures><stream><spu start="00:00:00.00" image="menu.png" highlight="hl.png" select="sel.png" force="yes">
<button name="b1" x0="96" y0="96" x1="304" y1="164" down="b2"/>
<button name="b2" x0="96" y0="$((h - 164))" x1="304" y1="$((h - 96))" up="b1"/>
</spu></stream></subpictures>
XML
cat > subs.xml <<XML
<subpictures><stream>
<spu start="00:00:00.50" end="00:00:01.50" image="menu.png"/>
<spu start="00:00:02.00" end="00:00:03.00" image="hl.png"/>
</stream></subpictures>
XML
VIDEO_FORMAT=$format spumux -m dvd menu.xml < menubg.mpg > menu.mpg 2> spumux.log
VIDEO_FORMAT=$format spumux -m dvd subs.xml < title.mpg > titlesub.mpg 2>> spumux.log
cat > dvd.xml <<XML
<dvdauthor dest="dvd">
<vmgm/>
<titleset>
<menus><pgc entry="root"><vob file="menu.mpg" pause="inf"/>
<button name="b1">jump title 1;</button><button name="b2">jump title 1 chapter 2;</button></pgc></menus>
<titles><pgc><vob file="titlesub.mpg" chapters="0,1.5,3"/><post>call menu;</post></pgc></titles>
</titleset>
</dvdauthor>
XML
VIDEO_FORMAT=$format dvdauthor -x dvd.xml > dvdauthor.log 2>&1 || { cat dvdauthor.log >&2; exit 1; }
case $which in
  menu) cp dvd/VIDEO_TS/VTS_01_0.VOB "$out" ;;
  title) cp dvd/VIDEO_TS/VTS_01_1.VOB "$out" ;;
  *) echo "unknown VOB $which" >&2; exit 2 ;;
esac
