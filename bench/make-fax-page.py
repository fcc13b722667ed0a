#!/usr/bin/env python3
# make-fax-page.py OUT: an A4 page at 600 dpi (4960 x 7016), black and white, as an uncompressed
# bilevel TIFF: a title, paragraphs of text and a dithered photograph, drawn by ImageMagick in bands
# (its memory limit keeps a whole page from being drawn at once) and joined here. tiffcp -c g4 makes
# it a fax page.
import os
import random
import struct
import subprocess
import sys

out = sys.argv[1]
tmp = out + '.d'
os.makedirs(tmp, exist_ok=True)
W, H, BAND = 4960, 7016, 877
random.seed(3)
words = ('the of and to in is was that for it with as his on be at by had not are but from or have an they which one '
         'you were her all she there would their we him been has when who will more no if out so said what up its about '
         'into than them can only other new some could time these two may then do first any my now such like our over '
         'man me even most made after also did many before must through back years where much your way well down should '
         'because each just those people how too little state good very make world still own see men work long get here').split()
rows = []
for b in range(H // BAND):
    name = os.path.join(tmp, 'b%d.pbm' % b)
    if b == 6:
        cmd = ['convert', '-size', '1800x800', '-seed', '5', 'plasma:fractal', '-blur', '0x2', '-colorspace', 'Gray',
               '-background', 'white', '-gravity', 'center', '-extent', '%dx%d' % (W, BAND), '-monochrome', name]
    else:
        text = '\n'.join(' '.join(random.choice(words) for _ in range(20)) for _ in range(10))
        size = 96 if b == 0 else 58
        if b == 0:
            text = 'Orvi benchmark facsimile page'
        cmd = ['convert', '-size', '%dx%d' % (W, BAND), 'xc:white', '-fill', 'black', '-font', 'DejaVu-Serif',
               '-pointsize', str(size), '-annotate', '+240+%d' % (size + 40), text, '-monochrome', name]
    subprocess.run(cmd, check=True)
    data = open(name, 'rb').read()
    # P4: magic, width height, then packed rows (1 = black).
    parts = data.split(b'\n', 2)
    assert parts[0] == b'P4' and parts[1] == b'%d %d' % (W, BAND), parts[:2]
    rows.append(parts[2][:(W + 7) // 8 * BAND])
    os.remove(name)
os.rmdir(tmp)
pixels = b''.join(rows)
tags = [(256, 4, W), (257, 4, H), (258, 3, 1), (259, 3, 1), (262, 3, 0), (273, 4, 0), (277, 3, 1),
        (278, 4, H), (279, 4, len(pixels)), (282, 5, 0), (283, 5, 0), (296, 3, 2)]
ifd = 8
res = ifd + 2 + 12 * len(tags) + 4
data_at = res + 16
body = bytearray(b'II*\0' + struct.pack('<I', ifd) + struct.pack('<H', len(tags)))
for tag, typ, val in tags:
    if tag == 273: val = data_at
    if tag == 282: val = res
    if tag == 283: val = res + 8
    body += struct.pack('<HHII', tag, typ, 1, val) if typ != 3 else struct.pack('<HHIHH', tag, typ, 1, val, 0)
body += struct.pack('<I', 0) + struct.pack('<IIII', 600, 1, 600, 1) + pixels
open(out, 'wb').write(body)
