#!/usr/bin/env python3
"""Writes maker-expectations.json: what the maker-note reader must find in the camera fixtures that carry
a maker note, checked against exiftool.

Run by hand when fixtures change:
    tests/data/make_maker_expectations.py > tests/data/maker-expectations.json

For every fixture with a maker note: the maker kind the IFD reader recognises (a table kept here, with the
reason), the label of the MakerNote item's value, the TIFF header's position ("base") and, for a note whose
offsets count from its own start, that start ("noteBase"), and the note's top-level entries as `exiftool -v5` lists
them (tag, format, count, raw bytes), of which the tags that the reader may leave without an item of their
own are marked optional with the reason. For the notes that hold a preview, its length and SHA-1 as
`exiftool -b -PreviewImage` extracts it; for Canon and Nikon lenses, the focal range exiftool reports.

The value rows pair the text the reader must show (worked out here by hand from the reader's rules and the
raw value, or for hex dumps and whole arrays formed from the raw bytes by the same rules) with exiftool's
tag, its raw value (-n), which must be the one the row was worked out from, and its printed value, which
shows that the two mean the same."""
import hashlib, json, os, re, struct, subprocess, sys

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.normpath(os.path.join(HERE, '..', 'fixtures', 'camera'))

# Maker kinds (the reader's numbering) and the labels their MakerNote items show.
KINDS = [
    # file, kind, label, why
    ('Apple.jpg', 0, 'Unknown', 'header "Apple iOS" matches no maker'),
    ('Canon.jpg', 8, 'Canon', 'Make "Canon"; Model "Canon EOS DIGITAL REBEL" has no digit behind "EOS D"'),
    ('Canon1DmkIII.jpg', 8, 'Canon', 'Make "Canon"'),
    ('CanonRaw.cr2', 8, 'Canon', 'Make "Canon"'),
    ('Casio.jpg', 7, 'CASIO', 'Make "CASIO", note without header'),
    ('Casio2.jpg', 31, 'CASIO2', 'Make contains "CASIO", header "QVC"'),
    ('FujiFilm.jpg', 12, 'FUJIFILM', 'header "FUJIFILM" with offset 12'),
    ('FujiFilm.raf', 12, 'FUJIFILM', 'header "FUJIFILM" with offset 12, in the RAF\'s JPEG'),
    ('GE.jpg', 0, 'Unknown', 'header "GE" matches no maker'),
    ('JVC.jpg', 0, 'Unknown', 'header "JVC" matches no maker'),
    ('Kodak.jpg', 0, 'Unknown', 'Make "EASTMAN KODAK COMPANY" (not "Kodak"); header "KDK INFO" matches no rule'),
    ('Minolta.jpg', 18, 'Minolta', 'Model "DiMAGE 7i"'),
    ('Minolta.mrw', 18, 'Minolta', 'Model "DiMAGE A2"'),
    ('Motorola.jpg', 0, 'Unknown', 'header matches no maker'),
    ('Nikon.jpg', 6, 'Nikon D1', 'Model "E775", note without header'),
    ('Nikon.nef', 27, 'Nikon D100', 'Model "NIKON D70", header "Nikon" with version bytes 02 00 00 00'),
    ('NikonD2Hs.jpg', 27, 'Nikon D100', 'Model "NIKON D2Hs", header "Nikon" with version bytes 02 10 00 00'),
    ('NikonD70.jpg', 27, 'Nikon D100', 'Model "NIKON D70", header "Nikon" with version bytes 02 10 00 00'),
    ('Olympus.jpg', 1, 'Olympus', 'header "OLYMP"'),
    ('Olympus2.jpg', 1, 'Olympus', 'header "OLYMPUS\\0II": the note\'s own byte order, its IFD 12 bytes in and its '
     'offsets counted from its start'),
    ('OlympusE1.jpg', 1, 'Olympus', 'header "OLYMP"'),
    ('Panasonic.jpg', 25, 'Panasonic', 'header "Panasonic"'),
    ('Pentax.jpg', 31, 'CASIO2', 'header "AOC" (the Casio layout that Pentax shares)'),
    ('Ricoh.jpg', 20, 'RIOCH Caplio', 'Model "Caplio RR1", header "RICOH"'),
    ('Ricoh2.jpg', 20, 'RIOCH Caplio', 'Model "Caplio Pro G3", header "Ricoh"'),
    ('Sanyo.jpg', 3, 'SANYO', 'header "SANYO"'),
    ('Sigma.jpg', 33, 'SIGMA', 'header "SIGMA" with version word 256 (little-endian note)'),
    ('Sony.jpg', 17, 'SONY', 'header "SONY DSC "'),
]

# Notes that the reader finds but whose layout its rules do not walk: the expected item list is empty.
NO_ITEMS = {}

DECODED = {1, 2, 3, 5, 6, 7, 8, 9, 12, 14, 17, 18, 19, 20, 24, 25, 26, 27, 28, 29, 31, 33, 35}
TYPE_OF = {'int8u': 1, 'string': 2, 'int16u': 3, 'int32u': 4, 'rational64u': 5, 'int8s': 6, 'undef': 7,
           'int16s': 8, 'int32s': 9, 'rational64s': 10, 'float': 11, 'double': 12, 'ifd': 13}
MAX_ITEMS = 101


def key(kind, tag):
    return (6 if kind == 27 else kind) << 16 | tag


# The value rows. Key: (kind, tag) for a note entry, an int for a decoder's item. The expected text is the
# reader's; "raw" is the exiftool -n value the text was worked out from; a callable expected text is formed
# from the entry (its bytes and their absolute position), the note's byte order and the position its offsets
# count from, by the reader's rule, and exiftool's side then shows the bytes.
def hexdump(data):
    return data.hex().upper()


def hex_rule(e, intel, base):
    return hexdump(e['data'])


def canon_array(e, intel, base):
    words = struct.unpack(('<' if intel else '>') + '%dH' % (len(e['data']) // 2), e['data'])
    return ''.join('%.4x ' % w for w in words)


def offset_rule(e, intel, base):
    return 'Offset:%d' % (e['position'] - base)


def block_rule(e, intel, base):
    return 'Offset:%d (%dbyte)' % (e['position'] - base, e['count'])


ROWS = [
    # Canon: texts read without NUL and blank bytes, plain numbers, the arrays' own items.
    ('Canon.jpg', (8, 0x0006), 'CRW:EOSDIGITALREBELCMOSRAW', 'Canon:CanonImageType', 6,
     'CRW:EOS DIGITAL REBEL CMOS RAW'),
    ('Canon.jpg', (8, 0x0007), 'FirmwareVersion1.1.1', 'Canon:CanonFirmwareVersion', 7, 'Firmware Version 1.1.1'),
    ('Canon.jpg', (8, 0x0009), 'Phil Harvey', 'Canon:OwnerName', 9, 'Phil Harvey'),
    ('Canon.jpg', (8, 0x0008), '1181861', 'Canon:FileNumber', 8, '1181861'),
    ('Canon.jpg', (8, 0x00AE), '5200K', 'Canon:ColorTemperature', 174, '5200'),
    ('Canon.jpg', (8, 0x0003), '100,0,0,0', 'Canon:CanonFlashInfo', 3, '100 0 0 0'),
    ('Canon.jpg', (8, 0x0004), canon_array, 'Canon:CanonShotInfo', 4, None),
    ('Canon.jpg', (8, 0x0012), offset_rule, 'Canon:CanonAFInfo', 18, None),
    ('Canon.jpg', (8, 0x0013), offset_rule, 'Canon:ThumbnailImageValidArea', 19, None),
    ('Canon.jpg', 0x910002, 'オフ', 'Canon:SelfTimer', 2, '0'),
    ('Canon.jpg', 0x910003, 'RAW', 'Canon:Quality', 3, '4'),
    ('Canon.jpg', 0x910004, '禁止', 'Canon:CanonFlashMode', 4, '0'),
    ('Canon.jpg', 0x910005, '連続撮影', 'Canon:ContinuousDrive', 5, '1'),
    ('Canon.jpg', 0x910007, 'マニュアルフォーカス', 'Canon:FocusMode', 7, '3'),
    ('Canon.jpg', 0x91000A, 'LARGE', 'Canon:CanonImageSize', 10, '0'),
    ('Canon.jpg', 0x91000B, 'マニュアル', 'Canon:EasyMode', 11, '1'),
    ('Canon.jpg', 0x910011, '中央部重点平均測光 ', 'Canon:MeteringMode', 17, '5'),
    ('Canon.jpg', 0x910014, 'マニュアル設定', 'Canon:CanonExposureMode', 20, '4'),
    ('Canon.jpg', 0x910019, '18-55(mm)', 'Canon:FocalUnits', 25, '1'),
    ('Canon.jpg', 0x900007, 'オート', 'Canon:WhiteBalance', 7, '0'),
    ('Canon.jpg', 0x900009, '0', 'Canon:SequenceNumber', 9, '0'),
    ('Canon1DmkIII.jpg', (8, 0x0006), 'CanonEOS-1DMarkIII', 'Canon:CanonImageType', 6, 'Canon EOS-1D Mark III'),
    ('Canon1DmkIII.jpg', 0x910001, 'オフ', 'Canon:MacroMode', 1, '2'),
    ('Canon1DmkIII.jpg', 0x910004, '外部フラッシュ使用', 'Canon:CanonFlashMode', 4, '16'),
    ('Canon1DmkIII.jpg', 0x910007, 'AIサーボ', 'Canon:FocusMode', 7, '1'),
    ('Canon1DmkIII.jpg', 0x910011, '評価測光', 'Canon:MeteringMode', 17, '3'),
    ('Canon1DmkIII.jpg', 0x910014, 'プログラムAE', 'Canon:CanonExposureMode', 20, '1'),
    ('Canon1DmkIII.jpg', 0x910019, '16-35(mm)', 'Canon:FocalUnits', 25, '1'),
    ('CanonRaw.cr2', 0x910007, 'ワンショット', 'Canon:FocusMode', 7, '0'),
    ('CanonRaw.cr2', 0x910014, '絞り優先AE', 'Canon:CanonExposureMode', 20, '3'),
    ('CanonRaw.cr2', 0x910028, 'オフ', 'Canon:PhotoEffect', 40, '0'),
    ('CanonRaw.cr2', 0x910019, '18-55(mm)', 'Canon:FocalUnits', 25, '1'),
    ('CanonRaw.cr2', (8, 0x0009), 'unknown', 'Canon:OwnerName', 9, 'unknown'),
    ('CanonRaw.cr2', (8, 0x000F), '0014 0000 0100 0200 0300 0400 0500 0600 0700 0800', 'Canon:CustomFunctions350D',
     15, None),
    ('CanonRaw.cr2', 0x90F001, '0', 'CanonCustom:SetButtonCrossKeysFunc', 0, '0'),
    ('CanonRaw.cr2', 0x90F009, '0', 'CanonCustom:ShutterCurtainSync', 8, '0'),
    # Casio
    ('Casio.jpg', (7, 0x0001), '通常撮影', 'Casio:RecordingMode', 1, '1'),
    ('Casio.jpg', (7, 0x0002), '高精細', 'Casio:Quality', 2, '3'),
    ('Casio.jpg', (7, 0x0003), 'オートフォーカス', 'Casio:FocusMode', 3, '3'),
    ('Casio.jpg', (7, 0x0005), '標準', 'Casio:FlashIntensity', 5, '13'),
    ('Casio.jpg', (7, 0x0006), '2500(mm)', 'Casio:ObjectDistance', 6, '2.5'),
    ('Casio.jpg', (7, 0x0007), 'オート', 'Casio:WhiteBalance', 7, '1'),
    ('Casio.jpg', (7, 0x000A), 'オフ', 'Casio:DigitalZoom', 10, '65536'),
    ('Casio.jpg', (7, 0x000B), '標準', 'Casio:Sharpness', 11, '0'),
    ('Casio.jpg', (7, 0x000C), '標準', 'Casio:Contrast', 12, '0'),
    ('Casio.jpg', (7, 0x000D), '標準', 'Casio:Saturation', 13, '0'),
    ('Casio2.jpg', (31, 0x3002), '高精細', 'Casio:Quality', 12290, '3'),
    ('Casio2.jpg', (31, 0x3003), 'オートフォーカス', 'Casio:FocusMode', 12291, '3'),
    ('Casio2.jpg', (31, 0x3006), 'New York' + ' ' * 16, 'Casio:HometownCity', 12294, 'New York'),
    ('Casio2.jpg', (31, 0x3007), 'オフ', 'Casio:BestShotMode', 12295, '0'),
    ('Casio2.jpg', (31, 0x3014), '50', 'Casio:ISO', 12308, '50'),
    ('Casio2.jpg', (31, 0x3016), 'オフ', 'Casio:Enhancement', 12310, '0'),
    ('Casio2.jpg', (31, 0x3017), 'オフ', 'Casio:ColorFilter', 12311, '0'),
    ('Casio2.jpg', (31, 0x2022), '1000(mm)', 'Casio:ObjectDistance', 8226, '1'),
    # Fujifilm (read little-endian, out-of-line values counted from the note's start)
    ('FujiFilm.jpg', (12, 0x0000), '0130', 'FujiFilm:Version', 0, '0130'),
    ('FujiFilm.jpg', (12, 0x1000), 'NORMAL ', 'FujiFilm:Quality', 4096, 'NORMAL'),
    ('FujiFilm.jpg', (12, 0x1001), 'NORMAL', 'FujiFilm:Sharpness', 4097, '3'),
    ('FujiFilm.jpg', (12, 0x1002), 'オート', 'FujiFilm:WhiteBalance', 4098, '0'),
    ('FujiFilm.jpg', (12, 0x1010), '赤目軽減', 'FujiFilm:FujiFlashMode', 4112, '3'),
    ('FujiFilm.jpg', (12, 0x1011), '0/10', 'FujiFilm:FlashExposureComp', 4113, '0'),
    ('FujiFilm.jpg', (12, 0x1020), 'オフ', 'FujiFilm:Macro', 4128, '0'),
    ('FujiFilm.jpg', (12, 0x1021), 'オートフォーカス', 'FujiFilm:FocusMode', 4129, '0'),
    ('FujiFilm.jpg', (12, 0x1031), 'オート', 'FujiFilm:PictureMode', 4145, '0'),
    ('FujiFilm.jpg', (12, 0x1300), 'なし', 'FujiFilm:BlurWarning', 4864, '0'),
    ('FujiFilm.jpg', (12, 0x1301), '良好', 'FujiFilm:FocusWarning', 4865, '0'),
    ('FujiFilm.raf', (12, 0x1010), '発光禁止', 'FujiFilm:FujiFlashMode', 4112, '2'),
    ('FujiFilm.raf', (12, 0x1031), 'マニュアル', 'FujiFilm:PictureMode', 4145, '768'),
    ('FujiFilm.raf', (12, 0x1404), '2800/100', 'FujiFilm:MinFocalLength', 5124, '28'),
    ('FujiFilm.raf', (12, 0x1405), '7000/100', 'FujiFilm:MaxFocalLength', 5125, '70'),
    ('FujiFilm.raf', (12, 0x1100), 'オフ', 'FujiFilm:AutoBracketing', 4352, '0'),
    # Minolta: the note's own entries and the camera settings (old layout in the JPEG, new one in the MRW)
    ('Minolta.jpg', (18, 0x0000), 'MLT0', 'Minolta:MakerNoteVersion', 0, 'MLT0'),
    ('Minolta.jpg', (18, 0x0088), 'Offset:13042', 'Minolta:PreviewImageStart', 136, '13042'),
    ('Minolta.jpg', (18, 0x0089), '26Bytes', 'Minolta:PreviewImageLength', 137, '26'),
    ('Minolta.jpg', (18, 0x0040), '2396300', 'Minolta:CompressedImageSize', 64, '2396300'),
    ('Minolta.jpg', (18, 0x0E00), block_rule, 'PrintIM:PrintIM', None, None),
    ('Minolta.jpg', 0x930001, 'P (プログラムモード)', 'Minolta:ExposureMode', 1, '0'),
    ('Minolta.jpg', 0x930002, '通常発光', 'Minolta:FlashMode', 2, '0'),
    ('Minolta.jpg', 0x930003, 'オート', 'Minolta:WhiteBalance', 3, '0'),
    ('Minolta.jpg', 0x930004, '2568x1928 (FULL)', 'Minolta:MinoltaImageSize', 4, '0'),
    ('Minolta.jpg', 0x930005, 'ファイン', 'Minolta:MinoltaQuality', 5, '2'),
    ('Minolta.jpg', 0x930006, '単写', 'Minolta:DriveMode', 6, '0'),
    ('Minolta.jpg', 0x930007, '多分割測光', 'Minolta:MeteringMode', 7, '0'),
    ('Minolta.jpg', 0x93000D, '±0', 'Minolta:ExposureCompensation', 13, '0'),
    ('Minolta.jpg', 0x93001F, '標準', 'Minolta:Saturation', 31, '0'),
    ('Minolta.jpg', 0x930021, '標準', 'Minolta:Sharpness', 33, '1'),
    ('Minolta.jpg', 0x930030, 'AF', 'Minolta:FocusMode', 48, '0'),
    ('Minolta.jpg', 0x930031, 'ワイド', 'Minolta:FocusArea', 49, '0'),
    ('Minolta.mrw', 0x930001, 'M (マニュアルモード)', 'Minolta:ExposureMode', 1, '3'),
    ('Minolta.mrw', 0x930004, '640x480 (VGA)', 'Minolta:MinoltaImageSize', 4, '3'),
    ('Minolta.mrw', 0x930003, 'オート', 'Minolta:WhiteBalance', 3, '8388608'),
    ('Minolta.mrw', 0x930031, 'ローカル', 'Minolta:FocusArea', 49, '1'),
    ('Minolta.mrw', 0x930005, 'CCDRAW', 'Minolta:MinoltaQuality', 5, '0'),
    ('Minolta.mrw', 0x93001F, '±0', 'Minolta:Saturation', 31, '0'),
    ('Minolta.mrw', 0x930028, 'Natural sRGB', 'Minolta:ColorMode', 40, '0'),
    ('Minolta.mrw', (18, 0x0102), 'RAW', 'Minolta:MinoltaQuality', 258, '0'),
    ('Minolta.mrw', (18, 0x0089), '26Bytes', 'Minolta:PreviewImageLength', 137, '26'),
    # Nikon: the COOLPIX E775 note without header (kind 6) and the notes with a TIFF header (kind 27)
    ('Nikon.jpg', (6, 0x0001), '0100', 'Nikon:MakerNoteVersion', 1, '0100'),
    ('Nikon.jpg', (6, 0x0003), 'COLOR', 'Nikon:ColorMode', 3, 'COLOR'),
    ('Nikon.jpg', (6, 0x0004), 'FINE', 'Nikon:Quality', 4, 'FINE'),
    ('Nikon.jpg', (6, 0x0005), 'AUTO', 'Nikon:WhiteBalance', 5, 'AUTO'),
    ('Nikon.jpg', (6, 0x0007), 'AF-C', 'Nikon:FocusMode', 7, 'AF-C'),
    ('Nikon.jpg', (6, 0x0080), 'NORMAL', 'Nikon:ImageAdjustment', 128, 'NORMAL'),
    ('Nikon.jpg', (6, 0x0086), '100/100', 'Nikon:DigitalZoom', 134, '1'),
    ('Nikon.jpg', (6, 0x0088), 'シングルエリアAF (中央)', 'Nikon:AFAreaMode', 0, '0'),
    ('Nikon.jpg', (6, 0x000A), '8832/1000', 'Nikon:Nikon_0x000a', 10, '8.832'),
    ('NikonD70.jpg', (6, 0x0001), '0210', 'Nikon:MakerNoteVersion', 1, '0210'),
    ('NikonD70.jpg', (6, 0x0002), '200', 'Nikon:ISO', 2, '0 200'),
    ('NikonD70.jpg', (6, 0x0006), 'MED.H', 'Nikon:Sharpness', 6, 'MED.H'),
    ('NikonD70.jpg', (6, 0x0009), 'Built-in,TTL', 'Nikon:FlashType', 9, 'Built-in,TTL'),
    ('NikonD70.jpg', (6, 0x000B), '±0', 'Nikon:WhiteBalanceFineTune', 11, '0'),
    ('NikonD70.jpg', (6, 0x0084), '18.0-70.0(mm)  F3.5-F4.5', 'Nikon:Lens', 132, '18 70 3.5 4.5'),
    ('NikonD70.jpg', (6, 0x0088), 'シングルエリアAF (中央)', 'Nikon:AFAreaMode', 0, '0'),
    ('NikonD70.jpg', (6, 0x0089), '連続撮影', 'Nikon:ShootingMode', 137, '1'),
    ('NikonD70.jpg', (6, 0x0092), '0', 'Nikon:HueAdjustment', 146, '0'),
    ('NikonD70.jpg', (6, 0x00A7), '526', 'Nikon:ShutterCount', 167, '526'),
    ('NikonD70.jpg', (6, 0x00A9), 'カスタマイズ', 'Nikon:ImageOptimization', 169, 'CUSTOM'),
    ('NikonD70.jpg', (6, 0x00AB), 'オフ', 'Nikon:VariProgram', 171, ''),
    ('NikonD2Hs.jpg', (6, 0x0005), 'PRESET0', 'Nikon:WhiteBalance', 5, 'PRESET0'),
    ('NikonD2Hs.jpg', (6, 0x0084), '50.0-50.0(mm)  F1.8-F1.8', 'Nikon:Lens', 132, '50 50 1.8 1.8'),
    ('NikonD2Hs.jpg', (6, 0x0089), 'セルフタイマー', 'Nikon:ShootingMode', 137, '2'),
    ('NikonD2Hs.jpg', (6, 0x00A5), '2', 'Nikon:ImageCount', 165, '2'),
    ('NikonD2Hs.jpg', (6, 0x0002), '800', 'Nikon:ISO', 2, '0 800'),
    ('Nikon.nef', (6, 0x0004), 'RAW', 'Nikon:Quality', 4, 'RAW'),
    ('Nikon.nef', (6, 0x0081), 'CS', 'Nikon:ToneComp', 129, 'CS'),
    ('Nikon.nef', (6, 0x0084), '18.0-70.0(mm)  F3.5-F4.5', 'Nikon:Lens', 132, '18 70 3.5 4.5'),
    ('Nikon.nef', (6, 0x0089), '１コマ撮影', 'Nikon:ShootingMode', 137, '0'),
    ('Nikon.nef', (6, 0x00A9), 'カスタマイズ', 'Nikon:ImageOptimization', 169, 'CUSTOM'),
    # Olympus
    ('Olympus.jpg', 0, '通常撮影', 'Olympus:SpecialMode', 512, '0 0 0'),
    ('Olympus.jpg', (1, 0x0202), 'オフ', 'Olympus:Macro', 514, '0'),
    ('Olympus.jpg', (1, 0x0204), '1.00 倍', 'Olympus:DigitalZoom', 516, '0'),
    ('Olympus.jpg', (1, 0x0205), '780/100', 'Olympus:FocalPlaneDiagonal', 517, '7.8'),
    ('Olympus.jpg', (1, 0x0207), 'SR951', 'Olympus:CameraType', 519, 'SR951'),
    ('Olympus.jpg', (1, 0x0209), 'OLYMPUS DIGITAL CAMERA', 'Olympus:CameraID', 521, 'OLYMPUS DIGITAL CAMERA'),
    # The newer layout ("OLYMPUS\0II"): the settings of the sub-IFDs 0x2010 to 0x2050 stay in them, their
    # entries (type 13) show an empty text.
    ('Olympus2.jpg', 0, '通常撮影', 'Olympus:SpecialMode', 512, '0 0 0'),
    ('Olympus2.jpg', (1, 0x0201), '3', 'Olympus:Quality', 513, '3'),
    ('Olympus2.jpg', (1, 0x0202), 'オフ', 'Olympus:Macro', 514, '0'),
    ('Olympus2.jpg', (1, 0x0203), '0', 'Olympus:BWMode', 515, '0'),
    ('Olympus2.jpg', (1, 0x0204), '1.00 倍', 'Olympus:DigitalZoom', 516, '1'),
    ('Olympus2.jpg', (1, 0x0205), '758/100', 'Olympus:FocalPlaneDiagonal', 517, '7.58'),
    ('Olympus2.jpg', (1, 0x0206), '0,0,0,0,0,0', 'Olympus:LensDistortionParams', 518, '0 0 0 0 0 0'),
    ('Olympus2.jpg', (1, 0x0207), 'D4328 ', 'Olympus:CameraType', 519, 'D4328'),
    ('Olympus2.jpg', (1, 0x0209), 'OLYMPUS DIGITAL CAMERA' + ' ' * 9, 'Olympus:CameraID', 521,
     'OLYMPUS DIGITAL CAMERA'),
    ('Olympus2.jpg', (1, 0x2010), '', 'Olympus:EquipmentIFD', None, None),
    ('OlympusE1.jpg', 0, '連写モード', 'Olympus:SpecialMode', 512, '2 2 0'),
    ('OlympusE1.jpg', (1, 0x100F), 'HARD2', 'Olympus:Sharpness', 4111, '1'),
    ('OlympusE1.jpg', (1, 0x1029), 'NORMAL', 'Olympus:Contrast', 4137, '1'),
    ('OlympusE1.jpg', (1, 0x102E), '2560', 'Olympus:OlympusImageWidth', 4142, '2560'),
    ('OlympusE1.jpg', (1, 0x1017), '412,64', 'Olympus:RedBalance', 4119, '1.609375'),
    # Panasonic
    ('Panasonic.jpg', (25, 0x0001), 'ファイン', 'Panasonic:ImageQuality', 1, '2'),
    ('Panasonic.jpg', (25, 0x0002), '00010008', 'Panasonic:FirmwareVersion', 2, '0 1 0 8'),
    ('Panasonic.jpg', (25, 0x0003), 'オート', 'Panasonic:WhiteBalance', 3, '1'),
    ('Panasonic.jpg', (25, 0x001A), 'モード2', 'Panasonic:ImageStabilization', 26, '4'),
    ('Panasonic.jpg', (25, 0x001C), 'オフ', 'Panasonic:MacroMode', 28, '2'),
    ('Panasonic.jpg', (25, 0x001F), 'プログラムAE', 'Panasonic:ShootingMode', 31, '6'),
    ('Panasonic.jpg', (25, 0x0028), '標準', 'Panasonic:ColorEffect', 40, '1'),
    # Pentax: an "AOC" note, read with the Casio names and rules
    ('Pentax.jpg', (31, 0x0012), '1/100秒', 'Pentax:ExposureTime', 18, '0.01'),
    ('Pentax.jpg', (31, 0x0013), 'F13.0', 'Pentax:FNumber', 19, '13'),
    ('Pentax.jpg', (31, 0x0014), '100', 'Pentax:ISO', 20, '6'),
    ('Pentax.jpg', (31, 0x0016), '+0.7', 'Pentax:ExposureCompensation', 22, '0.7'),
    ('Pentax.jpg', (31, 0x0017), '分割測光', 'Pentax:MeteringMode', 23, '0'),
    ('Pentax.jpg', (31, 0x0019), 'オート', 'Pentax:WhiteBalance', 25, '0'),
    ('Pentax.jpg', (31, 0x001D), '10(mm)', 'Pentax:FocalLength', 29, '10'),
    ('Pentax.jpg', (31, 0x001F), '標準', 'Pentax:Saturation', 31, '1'),
    ('Pentax.jpg', (31, 0x0033), '絞り優先', 'Pentax:PictureMode', 51, '5 0 1'),
    ('Pentax.jpg', (31, 0x0034), 'シングル', 'Pentax:DriveMode', 52, '0 0 0 0'),
    ('Pentax.jpg', (31, 0x0037), 'sRGB', 'Pentax:ColorSpace', 55, '0'),
    ('Pentax.jpg', (31, 0x0040), '±0', 'Pentax:SensitivityAdjust', 64, '0'),
    ('Pentax.jpg', (31, 0x0048), 'オフ', 'Pentax:AELock', 72, '0'),
    ('Pentax.jpg', (31, 0x004F), 'ナチュラル', 'Pentax:ImageTone', 79, '0'),
    # Ricoh
    ('Ricoh.jpg', (20, 0x0001), 'RDC', 'Ricoh:MakerNoteType', 1, 'RDC'),
    ('Ricoh.jpg', (20, 0x0002), 'Rev0104', 'Ricoh:FirmwareVersion', 2, 'Rev0104'),
    ('Ricoh.jpg', (20, 0x0E00), block_rule, 'PrintIM:PrintIM', None, None),
    ('Ricoh.jpg', (20, 0x2001), block_rule, 'Ricoh:RicohRR1Subdir', None, None),
    ('Ricoh.jpg', (20, 0x1001), hex_rule, 'Ricoh:ImageInfo', None, None),
    ('Ricoh.jpg', (20, 0x0003), '3', 'Ricoh:Ricoh_0x0003', 3, '3'),
    ('Ricoh.jpg', (20, 0x0004), '13104,12853', 'Ricoh:Ricoh_0x0004', 4, '13104 12853'),
    ('Ricoh.jpg', (20, 0x1003), '0', 'Ricoh:Sharpness', 4099, '0'),
    ('Ricoh.jpg', (20, 0x1005), '100/100', 'Ricoh:Ricoh_0x1005', 4101, '1'),
    ('Ricoh.jpg', (20, 0x1002), '0', 'Ricoh:Ricoh_0x1002', 4098, '0'),
    ('Ricoh2.jpg', (20, 0x0003), '704643072,134221057,234881536,16384', 'Ricoh:Ricoh_0x0003', 3,
     '704643072 134221057 234881536 16384'),
    ('Ricoh2.jpg', (20, 0x2001), block_rule, 'Ricoh:RicohSubdir', None, None),
    ('Ricoh2.jpg', (20, 0x1002), '932', 'Ricoh:Ricoh_0x1002', 4098, '932'),
    # Sanyo
    ('Sanyo.jpg', (3, 0x0201), 'ファイン', 'Sanyo:SanyoQuality', 513, '262'),
    ('Sanyo.jpg', (3, 0x0202), '通常', 'Sanyo:Macro', 514, '0'),
    ('Sanyo.jpg', (3, 0x0204), 'オフ', 'Sanyo:DigitalZoom', 516, '0'),
    ('Sanyo.jpg', (3, 0x020E), 'オフ', 'Sanyo:SequentialShot', 526, '0'),
    ('Sanyo.jpg', (3, 0x020F), 'オフ', 'Sanyo:WideRange', 527, '0'),
    ('Sanyo.jpg', (3, 0x0214), 'オフ', 'Sanyo:SelfTimer', 532, '0'),
    ('Sanyo.jpg', (3, 0x0225), '赤目軽減', 'Sanyo:FlashMode', 549, '3'),
    ('Sanyo.jpg', (3, 0x0E00), block_rule, 'PrintIM:PrintIM', None, None),
    ('Sanyo.jpg', (3, 0x0200), '0,0,0', 'Sanyo:SpecialMode', 512, '0 0 0'),
    # Sigma: texts read without NUL and blank bytes
    ('Sigma.jpg', (33, 0x0002), '02000019', 'Sigma:SerialNumber', 2, '02000019'),
    ('Sigma.jpg', (33, 0x0003), 'SINGLE', 'Sigma:DriveMode', 3, 'SINGLE'),
    ('Sigma.jpg', (33, 0x0005), 'AF-S', 'Sigma:AFMode', 5, 'AF-S'),
    ('Sigma.jpg', (33, 0x0007), 'Sunlight', 'Sigma:WhiteBalance', 7, 'Sunlight'),
    ('Sigma.jpg', (33, 0x000A), '24to70', 'Sigma:LensFocalRange', 10, '24 to 70'),
    ('Sigma.jpg', (33, 0x000C), 'Expo:+0.8', 'Sigma:ExposureCompensation', 12, '+0.8'),
    ('Sigma.jpg', (33, 0x0015), 'X3FSettingMode', 'Sigma:AdjustmentMode', 21, 'X3F Setting Mode'),
    ('Sigma.jpg', (33, 0x0017), '2.0.4.1642Release', 'Sigma:Firmware', 23, '2.0.4.1642 Release'),
    # Sony: hex dumps of the undefined blocks
    ('Sony.jpg', (17, 0x2000), '00', 'Sony:Sony_0x2000', 8192, '0'),
    ('Sony.jpg', (17, 0x9001), hex_rule, 'Sony:Sony_0x9001', 36865, None),
    ('Sony.jpg', (17, 0x9002), hex_rule, 'Sony:Sony_0x9002', 36866, None),
    ('Sony.jpg', (17, 0x9004), hex_rule, 'Sony:Sony_0x9004', 36868, None),
    ('Sony.jpg', (17, 0x9005), hex_rule, 'Sony:Sony_0x9005', 36869, None),
    ('Sony.jpg', (17, 0x9008), hex_rule, 'Sony:Sony_0x9008', 36872, None),
]

# Lens ranges as exiftool reports them: Canon from the camera settings, Nikon from the lens entry.
FOCAL = {
    'Canon.jpg': ('Canon:MinFocalLength', 'Canon:MaxFocalLength'),
    'Canon1DmkIII.jpg': ('Canon:MinFocalLength', 'Canon:MaxFocalLength'),
    'CanonRaw.cr2': ('Canon:MinFocalLength', 'Canon:MaxFocalLength'),
    'Nikon.nef': ('Nikon:Lens', None),
    'NikonD2Hs.jpg': ('Nikon:Lens', None),
    'NikonD70.jpg': ('Nikon:Lens', None),
}

# Notes whose preview entry the reader follows (the Olympus, Minolta, Sanyo and Epson entries): only the
# Minolta fixtures carry one.
PREVIEW = ['Minolta.jpg', 'Minolta.mrw']


def run(args):
    return subprocess.run(['exiftool'] + args, capture_output=True).stdout


TAGLINE = re.compile(r'- Tag 0x([0-9a-f]{4}) \((\d+) bytes, ([a-z0-9]+)(?:\[(\d+)\])?')
HEXLINE = re.compile(r'^[ |]*([0-9a-f]{4,8}): ((?:[0-9a-f]{2} ?)+)')


def maker_entries(path):
    """The note's top-level entries in file order: tag, format, count, absolute position and bytes."""
    lines = run(['-v5', path]).decode('utf-8', 'replace').split('\n')
    depth = None
    entries = []
    current = None
    for line in lines:
        d = re.match(r'^[ |]*', line).group(0).count('|')
        if depth is None:
            if re.search(r'\+ \[MakerNotes directory with \d+ entries\]', line):
                depth = d
            continue
        if line.strip() and d <= depth:
            break
        if d != depth + 1:
            continue
        t = TAGLINE.search(line)
        if t:
            current = {'tag': int(t.group(1), 16), 'format': t.group(3),
                       'count': int(t.group(4)) if t.group(4) else 0, 'size': int(t.group(2)),
                       'position': None, 'data': b''}
            entries.append(current)
            continue
        h = HEXLINE.match(line)
        if h and current is not None:
            if current['position'] is None:
                current['position'] = int(h.group(1), 16)
            current['data'] += bytes.fromhex(h.group(2).replace(' ', ''))
    for e in entries:
        assert len(e['data']) == e['size'], (path, e['tag'], len(e['data']), e['size'])
    return entries


def exiftool_tags(path, numeric):
    """(group:name, id) -> value for every maker-note tag (the ids keep duplicate names apart)."""
    out = run((['-n'] if numeric else []) + ['-j', '-a', '-u', '-G1:7', '-MakerNotes:all', path])
    tags = {}
    for name, v in json.loads(out)[0].items():
        m = re.match(r'^([^:]+):ID-([^:]+):(.+)$', name)
        if m:
            tid = int(m.group(2)) if m.group(2).isdigit() else m.group(2)
            tags[(m.group(1) + ':' + m.group(3), tid)] = v
    return tags


def text(v):
    if isinstance(v, float) and v == int(v):
        v = int(v)
    return str(v).rstrip(' ')


def note_origin(path, base, intel):
    """Where the note's offsets count from and its byte order: the note's own start and the order of its header
    for the newer Olympus notes ("OLYMPUS\\0II" or "OLYMPUS\\0MM"), else the TIFF header and the file's order."""
    lines = run(['-v5', path]).decode('utf-8', 'replace').split('\n')
    for i, line in enumerate(lines):
        t = TAGLINE.search(line)
        if t and t.group(1) == '927c':
            h = next(HEXLINE.match(x) for x in lines[i + 1:] if HEXLINE.match(x))
            start = int(h.group(1), 16)
            with open(path, 'rb') as f:
                f.seek(start)
                header = f.read(10)
            if header[:8] == b'OLYMPUS\0' and header[8:] in (b'II', b'MM'):
                return start, header[8:] == b'II'
            break
    return base, intel


def tiff_base(path):
    data = open(path, 'rb').read()
    ext = os.path.splitext(path)[1].lower()
    if ext == '.mrw':
        return data.index(b'\0TTW') + 8
    if ext == '.raf':
        return struct.unpack('>I', data[84:88])[0] + 12
    if ext in ('.jpg', '.jpeg'):
        return data.index(b'Exif\0\0') + 6
    return 0


def optional_tags(kind, entries, intel):
    """Tags that may lack an item of their own, with the reason."""
    out = {}
    for e in entries:
        tag, data = e['tag'], e['data']
        if kind == 8 and tag in (0x0001, 0x0004, 0x00A0):
            out[tag] = 'array expanded by its decoder'
        elif kind in (1, 2) and tag == 0x0200:
            out[tag] = 'special mode: its items carry the keys 0 to 2'
        elif kind == 7 and tag in (0x0005, 0x0019) and e['format'] == 'int16u' and \
                struct.unpack('<H' if intel else '>H', data[:2])[0] == 12:
            out[tag] = 'flash intensity 12 adds no item'
    return out


def main():
    rows_by_file = {}
    for r in ROWS:
        rows_by_file.setdefault(r[0], []).append(r)
    files = []
    errors = []
    for name, kind, label, why in KINDS:
        path = os.path.join(FIX, name)
        entry = {'file': name, 'kind': kind, 'label': label, 'why': why}
        base = tiff_base(path)
        with open(path, 'rb') as f:
            f.seek(base)
            intel = f.read(2) == b'II'
        if kind == 12:
            intel = True
        entry['base'] = base
        origin, intel = note_origin(path, base, intel)
        if origin != base:
            entry['noteBase'] = origin
        if kind in DECODED:
            entries = maker_entries(path)
            entry['exiftoolTags'] = [{'tag': e['tag'], 'format': e['format'], 'count': e['count']}
                                     for e in entries]
            if name in NO_ITEMS:
                entry['noItems'] = NO_ITEMS[name]
            opt = optional_tags(kind, entries, intel)
            entry['optional'] = [{'tag': t, 'why': w} for t, w in sorted(opt.items())]
            by_tag = {}
            for e in entries:
                by_tag.setdefault(e['tag'], e)
            printed = exiftool_tags(path, False)
            numeric = exiftool_tags(path, True)
            values = []
            for _, k, expected, tag, tid, raw in rows_by_file.get(name, []):
                if isinstance(k, tuple):
                    assert k[0] == (6 if kind == 27 else kind), (name, k)
                    item_key = key(*k)
                    key_text = '%d:0x%04X' % k
                else:
                    item_key = k
                    key_text = '0x%06X' % k if k >= 0x10000 else str(k)
                if callable(expected):
                    expected = expected(by_tag[k[1]], intel, origin)
                if raw is None:  # binary data or a whole array: exiftool's bytes
                    shown = {'tag': tag, 'bytes': hexdump(by_tag[k[1]]['data'])}
                else:
                    got_raw = numeric.get((tag, tid))
                    if got_raw is None:
                        errors.append('%s: exiftool has no %s (id %s)' % (name, tag, tid))
                    elif text(got_raw) != raw:
                        errors.append('%s %s: exiftool raw %r, the row assumes %r' % (name, tag, got_raw, raw))
                    shown = {'tag': tag, 'raw': raw, 'value': text(printed.get((tag, tid)))}
                values.append({'key': item_key, 'keyText': key_text, 'expected': expected, 'exiftool': shown})
            entry['values'] = values
        if name in FOCAL:
            numeric = exiftool_tags(path, True)
            lo, hi = FOCAL[name]
            if hi is None:
                lens = [float(x) for x in text(next(v for (t, _), v in numeric.items() if t == lo)).split()]
                entry['focal'] = {'min': lens[0], 'max': lens[1], 'exiftool': '%s = %s' % (lo, ' '.join(
                    '%g' % x for x in lens))}
            else:
                mn = next(v for (t, _), v in numeric.items() if t == lo)
                mx = next(v for (t, _), v in numeric.items() if t == hi)
                entry['focal'] = {'min': float(mn), 'max': float(mx),
                                  'exiftool': '%s = %s, %s = %s' % (lo, mn, hi, mx)}
        if name in PREVIEW:
            preview = run(['-m', '-b', '-PreviewImage', path])
            entry['preview'] = {'length': len(preview), 'sha1': hashlib.sha1(preview).hexdigest()}
        files.append(entry)
    if errors:
        sys.exit('\n'.join(errors))
    json.dump({'files': files}, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write('\n')


if __name__ == '__main__':
    main()
