#!/bin/sh
# Draws the application's icon (the cortex mark: a quill's curve ending in the lime dot, on a dark
# rounded square) at the sizes the window and the desktop entry use. Needs ImageMagick; the
# PNGs are kept in the repository, so building does not.
set -e
cd "$(dirname "$0")"
points=$(python3 -c "
p0, p1, p2, p3 = (60, 196), (84, 112), (128, 68), (180, 70)
def at(t, i): return (1-t)**3*p0[i] + 3*(1-t)**2*t*p1[i] + 3*(1-t)*t*t*p2[i] + t**3*p3[i]
print(' '.join('%.1f,%.1f' % (at(k/40, 0), at(k/40, 1)) for k in range(41)))")
convert -size 256x256 xc:none -fill '#161616' -draw 'roundrectangle 8,8 247,247 56,56' \
  -fill transparent -stroke '#f2f2f0' -strokewidth 20 \
  -draw "stroke-linecap round stroke-linejoin round polyline $points" \
  -stroke none -fill '#c6f432' -draw 'circle 186,70 186,40' -depth 8 quillvane-256.png
for size in 16 24 32 48 64 128; do
  convert quillvane-256.png -resize ${size}x${size} -depth 8 -strip quillvane-$size.png
done
convert quillvane-256.png -strip quillvane-256.png
