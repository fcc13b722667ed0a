#!/usr/bin/env python3
"""Writes iptc-expectations.json: what the Photoshop-resource and IPTC readers must find in the
camera fixtures, taken from the reference readers.

- "iptc": every fixture's IPTC datasets as exiv2 -pi lists them, in file order. Each has its key
  (record x 256 + dataset) and, where exiv2's text can be turned into the form our reader shows, that
  text: strings as they are, dates and times without their separators (exiv2 adds them), numbers of
  type Short as four hexadecimal digits (our reader shows those datasets' bytes in hexadecimal).
- "resources": every fixture with a Photoshop image-resource block: the resources' ids and sizes as
  exiftool -v3 lists them (the value of the JPEG-quality resource as the eight hexadecimal digits of
  its second 32-bit number), the Photoshop thumbnail and, for PSD files, the ICC profile and the
  thumbnail image, each as length and SHA-1 of exiftool -b.

Run by hand when fixtures change:  tests/data/make_iptc_expectations.py > tests/data/iptc-expectations.json"""
import hashlib, json, os, re, subprocess, sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.normpath(os.path.join(HERE, '..', 'fixtures', 'camera'))

RECORDS = {'Envelope': 1, 'Application2': 2}
LINE = re.compile(r'^(0x[0-9a-f]{4}) Iptc\.(\w+)\.(\S+)\s+(\S+)\s+(\d+)(?:  (.*))?$')

def iptc_datasets(path):
    out = subprocess.run(['exiv2', '-q', '-Pxkycv', path], capture_output=True).stdout.decode('utf-8', 'replace')
    datasets = []
    for line in out.split('\n'):
        m = LINE.match(line)
        if not m:
            # A text with a line break goes on in the next line.
            if datasets and line and not re.match(r'^0x[0-9a-f]{4} ', line) and 'text' in datasets[-1]:
                datasets[-1]['text'] += '\n' + line
            continue
        tag, record, name, kind, count, value = m.groups()
        value = value or ''
        d = {'key': RECORDS.get(record, 0) * 256 + int(tag, 16), 'name': name, 'type': kind}
        if kind == 'String':
            d['text'] = value
        elif kind == 'Date':
            d['text'] = value.replace('-', '')
        elif kind == 'Time':
            d['text'] = value.replace(':', '')
        elif kind == 'Short' and int(count) == 1 and value.isdigit():
            d['text'] = '%04X' % int(value)
        datasets.append(d)
    return datasets

TAG = re.compile(r'^(\s*(?:\|\s*)*)- Tag 0x([0-9a-f]{4}) \((\d+) bytes')
HEX = re.compile(r'^[\s|]*[0-9a-f]{4,}: ((?:[0-9a-f]{2} )+)')

def photoshop_resources(path):
    """The top-level resources of the first Photoshop directory exiftool lists."""
    lines = subprocess.run(['exiftool', '-v3', path], capture_output=True).stdout.decode('utf-8', 'replace').split('\n')
    resources = []
    start = next((i for i, l in enumerate(lines) if '+ [Photoshop directory' in l), None)
    if start is None:
        return None
    dir_col = lines[start].index('+')
    tag_col = None
    i = start + 1
    while i < len(lines):
        line = lines[i]
        content = line.lstrip(' ')
        if content and not content.startswith('|') and len(line) - len(content) <= dir_col:
            break
        m = TAG.match(line)
        if m:
            col = line.index('- Tag')
            if tag_col is None:
                tag_col = col
            if col == tag_col:
                r = {'id': int(m.group(2), 16), 'size': int(m.group(3))}
                if r['id'] == 1030:
                    h = HEX.match(lines[i + 1])
                    data = bytes.fromhex(h.group(1)) if h else b''
                    r['value'] = (data[4:8] + b'\0' * 4)[:4].hex().upper()
                resources.append(r)
        i += 1
    return resources

def binary(path, tag):
    data = subprocess.run(['exiftool', '-b', '-' + tag, path], capture_output=True).stdout
    return {'length': len(data), 'sha1': hashlib.sha1(data).hexdigest()} if data else None

def main():
    names = sorted(n for n in os.listdir(FIX) if not n.startswith('.'))
    iptc, resources = [], []
    for name in names:
        path = os.path.join(FIX, name)
        iptc.append({'file': name, 'datasets': iptc_datasets(path)})
        found = photoshop_resources(path)
        if found is None:
            continue
        e = {'file': name, 'resources': found, 'photoshopThumbnail': binary(path, 'PhotoshopThumbnail')}
        if name.lower().endswith('.psd'):
            e['icc'] = binary(path, 'ICC_Profile')
            e['thumbnail'] = binary(path, 'ThumbnailImage')
        resources.append(e)
    json.dump({'iptc': iptc, 'resources': resources}, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write('\n')

if __name__ == '__main__':
    main()
