#!/usr/bin/env python3
"""Writes camera-expectations.json: what the metadata reader must find in each camera fixture,
taken from the reference readers (exiftool for the tags, ICC profile and thumbnail, djpeg for the
size of JPEG pictures) and the reader's own rules for which size and kind a file reports.

Run by hand when fixtures change:  tests/data/make_camera_expectations.py > tests/data/camera-expectations.json
The value texts are worked out here independently of the C++ code from the raw values exiftool
reports, so the check compares two implementations of the same rules."""
import hashlib, json, os, re, subprocess, sys
from decimal import Decimal, ROUND_HALF_UP, ROUND_HALF_EVEN

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.normpath(os.path.join(HERE, '..', 'fixtures', 'camera'))

# The extensions the reader takes apart; other files give no items.
READ = {'.jpg', '.jpeg', '.jpe', '.tif', '.tiff', '.orf', '.nsk', '.cr2', '.srf', '.pef', '.mrw', '.nef', '.dcr',
        '.erf', '.dng', '.raf', '.psd'}

# Containers whose items lie outside any IFD: only kind and size are checked here; their items are
# checked against container-expectations.txt.
PENDING = {'.crw', '.x3f', '.mov', '.avi'}

def fixed(v, decimals):
    """Fixed-point text, decimal halves away from zero on the value's 18 significant digits."""
    d = Decimal(format(v, '.17e'))
    return str(d.quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)) if decimals else \
        str(d.quantize(Decimal(1), rounding=ROUND_HALF_UP))

def float_text(v):
    s = '%.15g' % v
    if 'e' in s:
        m, e = s.split('e')
        s = m + 'E' + str(int(e))
    return s

def round_even(v):
    return int(Decimal(repr(v)).quantize(Decimal(1), rounding=ROUND_HALF_EVEN))

ORIENTATION = {1: '左上', 2: '右上', 3: '右下', 4: '左下', 5: '左上', 6: '右上', 7: '右下', 8: '左下(縦位置)', 9: '未定義'}
FLASH = {0: 'オフ', 32: 'オフ', 1: '発光', 9: '発光', 4: 'オフ・リターン不検出', 5: '発光・リターン不検出', 7: '発光・リターン検出',
         13: '強制発光・リターン不検出', 15: '強制発光・リターン検出', 16: '発光禁止', 24: 'オフ(自動)', 25: '発光(自動)',
         29: '発光(自動)・リターン不検出', 31: '発光(自動)・リターン検出', 65: '発光(赤目軽減)', 69: '発光(赤目軽減)・リターン不検出',
         71: '発光(赤目軽減)・リターン検出', 73: '強制発光(赤目軽減)', 77: '強制発光(赤目軽減)・リターン不検出',
         79: '強制発光(赤目軽減)・リターン検出', 88: 'オフ(自動・赤目軽減)', 89: '発光(自動・赤目軽減)',
         93: '発光(自動・赤目軽減)・リターン不検出', 95: '発光(自動・赤目軽減)・リターン検出'}
WHITE_BALANCE = {0: 'オート', 1: 'マニュアル'}
LIGHT_SOURCE = {0: '不明', 1: '昼光', 2: '蛍光灯', 3: '白熱電球', 4: 'フラッシュ', 9: '晴天', 10: '曇天', 11: '日陰', 12: '昼光色蛍光灯',
                13: '昼白色蛍光灯', 14: '冷白色蛍光灯', 15: '白色蛍光灯', 17: '標準光源 A', 18: '標準光源 B', 19: '標準光源 C',
                20: 'D55', 21: 'D65', 22: 'D75', 23: 'D50', 24: 'ISO studio tungsten', 255: 'その他'}
TABLES = {274: ORIENTATION, 37385: FLASH, 41987: WHITE_BALANCE, 37384: LIGHT_SOURCE}
# SHORT tags shown through a code table the expectations do not repeat.
OTHER_TABLES = {259, 262, 284, 296, 41488, 530, 531, 34850, 37383, 37399, 41495, 40961, 41985, 41986, 41989,
                41990, 41991, 41992, 41993, 41994, 41996}
SPECIAL_RATIONAL = {33434, 33437, 37122, 37377, 37378, 37379, 37380, 37381, 37382, 37386, 41989, 50736}
SPECIAL_BYTE = {700, 33723, 34377, 37398, 50706, 50707, 50710}

def x3f_first_image_size(path):
    """Columns and rows of the first image entry of an X3F directory (the reader's size of the file)."""
    import struct
    data = open(path, 'rb').read()
    directory = struct.unpack_from('<I', data, len(data) - 4)[0]
    if data[directory:directory + 4] != b'SECd':
        return 0, 0
    count = struct.unpack_from('<I', data, directory + 8)[0]
    for i in range(count):
        offset, _, kind = struct.unpack_from('<II4s', data, directory + 12 + 12 * i)
        if kind in (b'IMAG', b'IMA2') and data[offset:offset + 4] == b'SECi':
            return struct.unpack_from('<II', data, offset + 16)
    return 0, 0

def s32(v):
    v = int(v) & 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v

def unknown(v):
    return 'Unknown (%d)' % v

def ifd_text(tag, fmt, values, fractions, text):
    """The value text of an IFD0 or Exif item, or None where the expectations do not say."""
    if fmt != 'string' and not values and not fractions:
        return None  # a sub-directory, whose value exiftool does not show
    if fmt == 'string':
        return None if text.endswith('[snip]') else text.rstrip(' \t\r\n\0')
    if fmt in ('int16u', 'int16s', 'int32u'):
        nums = [int(v) for v in values]
        if tag in TABLES:
            return TABLES[tag].get(nums[0], unknown(nums[0]))
        if tag in OTHER_TABLES:
            return None
        if fmt == 'int32u':
            if tag in (50030, 50031, 37717):
                return None
            if tag in (273, 279) and len(nums) > 7:
                return ','.join(str(n) for n in nums[:7]) + '...'
            return ','.join(str(n) for n in nums)
        return ','.join(str(n) for n in nums)
    if fmt in ('rational64u', 'rational64s'):
        if not fractions:
            return None
        n, d = (s32(x) for x in fractions[0])
        if tag == 33434:
            if d in (0, -1):
                return '不明'
            v = n / d
            if v >= 1:
                return fixed(v, 2) + '秒'
            if n == 0:
                return ''
            r = d / n
            return '1/%d秒' % r if r == int(r) else '1/' + fixed(r, 1) + '秒'
        if tag == 33437:
            return '' if d == 0 else 'F' + fixed(n / d, 1)
        if tag == 37386:
            return '不明' if d == 0 else fixed(n / d, 2) + '(mm)'
        if tag in SPECIAL_RATIONAL:
            return None
        return ','.join('%d/%d' % (s32(a), s32(b)) for a, b in fractions)
    if fmt == 'int8u' and tag not in SPECIAL_BYTE:
        return ''.join('%02X' % int(v) for v in values)
    if fmt.startswith('undef') and tag in (36864, 40960):
        return text
    return None

def gps_text(tag, fmt, values, fractions, text):
    if fmt == 'int8u':
        nums = [int(v) for v in values]
        if tag == 5:
            return '海抜基準' if nums[0] == 0 else '予約(%d)' % nums[0]
        return ','.join(str(n) for n in nums)
    if fmt == 'string':
        if tag in (14, 16, 23):
            return '真方位' if 'T' in text else '磁方位' if 'M' in text else text
        return text
    if fmt in ('int16u', 'int32u'):
        return str(int(values[0]))
    if fmt == 'rational64u' and fractions:
        fr = [(s32(a), s32(b)) for a, b in fractions]
        if tag in (2, 4):
            (dn, dd), (mn, md), (sn, sd) = fr[:3]
            t = float_text(dn / dd)
            s = t + 'ﾟ '
            if md != 0:
                t = s + float_text(mn / md)
            if sn != 0:
                return t + "' " + ('0' if sn / sd < 10 else '') + float_text(sn / sd) + ' [DMS]'
            if md != 0:
                m = mn / md
                return t + ' [DM]   ' + s + str(int(m)) + "' " + fixed((m - int(m)) * 60, 2) + '" [DMS]'
            return t
        if tag == 6:
            return '%d/%d メートル' % fr[0]
        if tag == 7:
            return ':'.join('%02d' % round_even(a / b) for a, b in fr[:3])
        if tag in (15, 17, 24):
            return fixed(fr[0][0] / fr[0][1], 2) + '°'
        return ','.join('%d/%d' % f for f in fr)
    return None

TAGLINE = re.compile(r'- Tag 0x([0-9a-f]{4}) \((\d+) bytes, ([a-z0-9]+)\[(\d+)\]')
DIRLINE = re.compile(r'\+ \[(\w+) directory')

def walk_tags(path):
    """(directory, tag, format, values, fractions, text) for every IFD entry exiftool lists."""
    out = subprocess.run(['exiftool', '-v2', '-charset', 'exif=cp932', path], capture_output=True).stdout
    lines = out.decode('utf-8', 'replace').split('\n')
    stack = []  # (depth, name)
    entries = []
    pending = None
    for line in lines:
        depth = re.match(r'^[ |]*', line).group(0).count('|')
        m = DIRLINE.search(line)
        if m:
            while stack and stack[-1][0] >= depth:
                stack.pop()
            stack.append((depth, m.group(1)))
            continue
        t = TAGLINE.search(line)
        if t and pending:
            name, text = pending
            tag, fmt, count = int(t.group(1), 16), t.group(3), int(t.group(4))
            fractions = []
            values = []
            if text is not None:
                fm = re.search(r'\(((?:-?\d+/-?\d+ ?)+)\)$', text)
                if fm:
                    fractions = [tuple(int(x) for x in f.split('/')) for f in fm.group(1).split()]
                    text = text[:fm.start()].strip()
                values = text.split()
            directory = stack[-1][1] if stack else ''
            entries.append((directory, tag, fmt, values, fractions, text or ''))
            pending = None
            continue
        m = re.match(r'^[ |]*\d+\)\s+(\S+)(?: \(SubDirectory\))?\s*(?:= (.*)|-->)?\s*$', line)
        if m:
            while stack and stack[-1][0] >= depth:
                stack.pop()
            pending = (m.group(1), m.group(2))
    return entries

def exiftool_binary(path, tag):
    return subprocess.run(['exiftool', '-b', '-' + tag, path], capture_output=True).stdout

def jpeg_size(path):
    out = subprocess.run(['exiftool', '-s3', '-n', '-File:ImageWidth', '-File:ImageHeight', '-File:EncodingProcess',
                          path], capture_output=True, text=True).stdout.split()
    return out

def expectation(name):
    path = os.path.join(FIX, name)
    ext = os.path.splitext(name)[1].lower()
    tags = walk_tags(path)
    dirs = {d for d, *_ in tags}
    ifd0 = {t[1]: t for t in tags if t[0] == 'IFD0'}
    exif = {t[1]: t for t in tags if t[0] == 'ExifIFD'}
    has_exif = 'ExifIFD' in dirs
    ep = 37398 in ifd0 and ifd0[37398][3][:4] == ['1', '0', '0', '0']

    def temp_size():
        w = h = 0
        for group in (ifd0, exif):
            if 256 in group:
                w = int(group[256][3][0])
            if 257 in group:
                h = int(group[257][3][0])
        return w, h

    kind, width, height = 0, 0, 0
    jpeg_exts = ('.jpg', '.jpeg', '.jpe')
    if ext in jpeg_exts:
        size = jpeg_size(path)
        if len(size) >= 3 and size[2] in ('0', '2'):  # baseline or progressive SOF
            width, height = int(size[0]), int(size[1])
        kind = 1 if has_exif else 0 if 'IFD0' in dirs else 3
        if kind == 1 and width == 0 and height == 0:
            width, height = temp_size()
    elif ext in ('.tif', '.tiff', '.orf', '.nsk'):
        kind = 2 if has_exif else 4
        width, height = temp_size()
    elif ext in ('.cr2', '.srf', '.pef', '.mrw'):
        kind = 2 if has_exif else 4
        if ext == '.mrw' and not has_exif:
            out = subprocess.run(['exiftool', '-s3', '-n', '-MRW:SensorWidth', '-MRW:SensorHeight', path],
                                 capture_output=True, text=True).stdout.split()
            width, height = (int(out[0]), int(out[1])) if len(out) == 2 else (0, 0)
        elif has_exif:
            width, height = temp_size()
        if ext == '.cr2':
            kind = 11
        elif ext == '.pef' and has_exif:
            kind = 10
    elif ext in ('.nef', '.dcr', '.erf'):
        kind = 4
    elif ext == '.dng':
        kind = 19
    elif ext == '.raf':
        kind = 12
        width, height = temp_size() if has_exif else (0, 0)
    elif ext == '.crw':
        kind = 11
        out = subprocess.run(['exiftool', '-s3', '-n', '-CanonRaw:ImageWidth', '-CanonRaw:ImageHeight', path],
                             capture_output=True, text=True).stdout.split()
        width, height = (int(out[0]), int(out[1])) if len(out) == 2 else (0, 0)
    elif ext == '.x3f':
        kind = 14
        width, height = x3f_first_image_size(path)
    elif ext == '.mov':
        kind = 15
    elif ext == '.avi':
        kind = 16
    elif ext == '.psd':
        kind = 9
        out = subprocess.run(['exiftool', '-s3', '-n', '-Photoshop:ImageWidth', '-Photoshop:ImageHeight', path],
                             capture_output=True, text=True).stdout.split()
        width, height = (int(out[0]), int(out[1])) if len(out) == 2 else (0, 0)
    if ep and kind in (2, 4, 19):
        kind = 10
    if ext == '.cr2':
        kind = 11

    e = {'file': name, 'kind': kind, 'width': width, 'height': height}
    if ext in PENDING:
        e['pending'] = True
        return e
    if ext not in READ:
        e['items'] = []
        return e
    icc = exiftool_binary(path, 'ICC_Profile')
    if icc:
        e['icc'] = {'length': len(icc), 'sha1': hashlib.sha1(icc).hexdigest()}
    thumb = exiftool_binary(path, 'IFD1:ThumbnailImage')
    if thumb[:2] == b'\xff\xd8' and subprocess.run(['djpeg'], input=thumb, capture_output=True).returncode == 0:
        e['thumb'] = {'length': len(thumb), 'sha1': hashlib.sha1(thumb).hexdigest()}
    items = []
    counts = {}
    for directory, tag, fmt, values, fractions, text in tags:
        group = {'IFD0': 'ifd0', 'ExifIFD': 'exif', 'GPS': 'gps'}.get(directory)
        if not group:
            continue
        counts[group] = counts.get(group, 0) + 1
        if counts[group] > 100:
            continue
        try:
            value = gps_text(tag, fmt, values, fractions, text) if group == 'gps' else \
                ifd_text(tag, fmt, values, fractions, text)
        except ZeroDivisionError:  # a value that cannot be formed shows an empty text
            value = ''
        except ValueError:  # exiftool shows the value in a form of its own (binary data, a summary)
            value = None
        item = {'group': group, 'key': tag}
        if value is not None:
            item['value'] = value
        items.append(item)
    e['items'] = items
    return e

def main():
    names = sorted(os.listdir(FIX))
    out = [expectation(n) for n in names if not n.startswith('.') and n != 'README.md']
    json.dump(out, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write('\n')

if __name__ == '__main__':
    main()
