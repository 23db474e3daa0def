#!/usr/bin/env python3
"""Builds the built-in font data of both PDF libraries from installed Debian packages.

Writes into the output folder:
  fontdata.bin      the zlib-compressed resources back to back (CMaps, CID-to-Unicode tables,
                    glyph list, the UCS2 companion CMaps), assembled into pdfbase by FontData.cpp
  FontData.cpp      the resource index and the constant font tables (namespace pdfbase::fontdata)
  VRNDingbats.ttf   the dingbats font, a separate data file (its licence forbids compiling it in)

Nothing is fetched from the network; the same inputs give byte-identical outputs.
"""

import argparse
import codecs
import os
import re
import sys
import zlib

CMAP_DIR = "/usr/share/poppler/cMap"
URW_AFM = "/usr/share/fonts/type1/urw-base35"
URW_OTF = "/usr/share/fonts/opentype/urw-base35"
IPA_GOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"


def die(msg):
    sys.stderr.write("fontdata: " + msg + "\n")
    sys.exit(1)


def need(path, package):
    if not os.path.exists(path):
        die("missing %s (install the Debian package %s)" % (path, package))
    return path


try:
    from fontTools import agl
    from fontTools.encodings.StandardEncoding import StandardEncoding
    from fontTools import cffLib
    from fontTools.ttLib import TTFont, newTable
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.pens.cu2quPen import Cu2QuPen
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_0, cmap_format_4
except ImportError:
    die("Python module fontTools not found (install the Debian package python3-fonttools)")

# The predefined CMaps, in resource order (resource 11000 + position, counting from 1).
CMAP_NAMES = """78-EUC-H 78-EUC-V 78-H 78-RKSJ-H 78-RKSJ-V 78-V 78ms-RKSJ-H 78ms-RKSJ-V 83pv-RKSJ-H
90ms-RKSJ-H 90ms-RKSJ-V 90msp-RKSJ-H 90msp-RKSJ-V 90pv-RKSJ-H 90pv-RKSJ-V Add-H Add-RKSJ-H Add-RKSJ-V
Add-V Adobe-CNS1-0 Adobe-CNS1-1 Adobe-CNS1-2 Adobe-CNS1-3 Adobe-CNS1-4 Adobe-CNS1-5 Adobe-CNS1-6
Adobe-GB1-0 Adobe-GB1-1 Adobe-GB1-2 Adobe-GB1-3 Adobe-GB1-4 Adobe-GB1-5 Adobe-Japan1-0 Adobe-Japan1-1
Adobe-Japan1-2 Adobe-Japan1-3 Adobe-Japan1-4 Adobe-Japan1-5 Adobe-Japan1-6 Adobe-Korea1-0
Adobe-Korea1-1 Adobe-Korea1-2 B5-H B5-V B5pc-H B5pc-V CNS-EUC-H CNS-EUC-V CNS1-H CNS1-V CNS2-H CNS2-V
ETen-B5-H ETen-B5-V ETenms-B5-H ETenms-B5-V ETHK-B5-H ETHK-B5-V EUC-H EUC-V Ext-H Ext-RKSJ-H
Ext-RKSJ-V Ext-V GB-EUC-H GB-EUC-V GB-H GB-V GBK-EUC-H GBK-EUC-V GBK2K-H GBK2K-V GBKp-EUC-H GBKp-EUC-V
GBpc-EUC-H GBpc-EUC-V GBT-EUC-H GBT-EUC-V GBT-H GBT-V GBTpc-EUC-H GBTpc-EUC-V H Hankaku Hiragana
HKdla-B5-H HKdla-B5-V HKdlb-B5-H HKdlb-B5-V HKgccs-B5-H HKgccs-B5-V HKm314-B5-H HKm314-B5-V
HKm471-B5-H HKm471-B5-V HKscs-B5-H HKscs-B5-V Identity-H Identity-V Katakana KSC-EUC-H KSC-EUC-V KSC-H
KSC-Johab-H KSC-Johab-V KSC-V KSCms-UHC-H KSCms-UHC-HW-H KSCms-UHC-HW-V KSCms-UHC-V KSCpc-EUC-H
KSCpc-EUC-V NWP-H NWP-V RKSJ-H RKSJ-V Roman UniCNS-UCS2-H UniCNS-UCS2-V UniCNS-UTF16-H UniCNS-UTF16-V
UniCNS-UTF32-H UniCNS-UTF32-V UniCNS-UTF8-H UniCNS-UTF8-V UniGB-UCS2-H UniGB-UCS2-V UniGB-UTF16-H
UniGB-UTF16-V UniGB-UTF32-H UniGB-UTF8-H UniGB-UTF8-V UniJIS-UCS2-H UniJIS-UCS2-HW-H UniJIS-UCS2-HW-V
UniJIS-UCS2-V UniJIS-UTF16-H UniJIS-UTF16-V UniJIS-UTF32-H UniJIS-UTF32-V UniJIS-UTF8-H UniJIS-UTF8-V
UniJIS2004-UTF16-H UniJIS2004-UTF16-V UniJIS2004-UTF32-H UniJIS2004-UTF32-V UniJIS2004-UTF8-H
UniJIS2004-UTF8-V UniJISPro-UCS2-HW-V UniJISPro-UCS2-V UniJISPro-UTF8-V UniJISX0213-UTF32-H
UniJISX0213-UTF32-V UniJISX02132004-UTF32-H UniJISX02132004-UTF32-V UniKS-UCS2-H UniKS-UCS2-V
UniKS-UTF16-H UniKS-UTF16-V UniKS-UTF32-H UniKS-UTF32-V UniKS-UTF8-H UniKS-UTF8-V V WP-Symbol""".split()

# Character collections: resource number (11000 + code page), folder and least table length.
COLLECTIONS = [(11932, "Adobe-Japan1", 23058), (11936, "Adobe-GB1", 65534),
               (11949, "Adobe-Korea1", 18352), (11950, "Adobe-CNS1", 19088)]

# Dingbat glyph names and the Unicode values the (3,1) subtable gives them.
DINGBAT_KEYS = """a1 2701, a2 2702, a202 2703, a3 2704, a4 260E, a5 2706, a119 2707, a118 2708, a117 2709,
a11 261B, a12 261E, a13 270C, a14 270D, a15 270E, a16 270F, a105 2710, a17 2711, a18 2712, a19 2713,
a20 2714, a21 2715, a22 2716, a23 2717, a24 2718, a25 2719, a26 271A, a27 271B, a28 271C, a6 271D,
a7 271E, a8 271F, a9 2720, a10 2721, a29 2722, a30 2723, a31 2724, a32 2725, a33 2726, a34 2727,
a35 2605, a36 2729, a37 272A, a38 272B, a39 272C, a40 272D, a41 272E, a42 272F, a43 2730, a44 2731,
a45 2732, a46 2733, a47 2734, a48 2735, a49 2736, a50 2737, a51 2738, a52 2739, a53 273A, a54 273B,
a55 273C, a56 273D, a57 273E, a58 273F, a59 2740, a60 2741, a61 2742, a62 2743, a63 2744, a64 2745,
a65 2746, a66 2747, a67 2748, a68 2749, a69 274A, a70 274B, a71 25CF, a72 274D, a73 25A0, a74 274F,
a203 2750, a75 2751, a204 2752, a76 25B2, a77 25BC, a78 25C6, a79 2756, a81 25D7, a82 2758, a83 2759,
a84 275A, a97 275B, a98 275C, a99 275D, a100 275E, a101 2761, a102 2762, a103 2763, a104 2764,
a106 2765, a107 2766, a108 2767, a112 2663, a111 2666, a110 2665, a109 2660, a120 2460, a121 2461,
a122 2462, a123 2463, a124 2464, a125 2465, a126 2466, a127 2467, a128 2468, a129 2469, a130 2776,
a131 2777, a132 2778, a133 2779, a134 277A, a135 277B, a136 277C, a137 277D, a138 277E, a139 277F,
a140 2780, a141 2781, a142 2782, a143 2783, a144 2784, a145 2785, a146 2786, a147 2787, a148 2788,
a149 2789, a150 278A, a151 278B, a152 278C, a153 278D, a154 278E, a155 278F, a156 2790, a157 2791,
a158 2792, a160 2794, a161 2192, a163 2194, a164 2195, a196 2798, a165 2799, a192 279A, a166 279B,
a167 279C, a168 279D, a169 279E, a170 279F, a171 27A0, a172 27A1, a173 27A2, a162 27A3, a174 27A4,
a175 27A5, a176 27A6, a177 27A7, a178 27A8, a179 27A9, a193 27AA, a180 27AB, a199 27AC, a181 27AD,
a200 27AE, a182 27AF, a201 27B1, a183 27B2, a184 27B3, a197 27B4, a185 27B5, a194 27B6, a198 27B7,
a186 27B8, a195 27B9, a187 27BA, a188 27BB, a189 27BC, a190 27BD, a191 27BE, a89 F8D7, a90 F8D8,
a93 F8D9, a94 F8DA, a91 F8DB, a92 F8DC, a205 F8DD, a85 F8DE, a206 F8DF, a86 F8E0, a87 F8E1, a88 F8E2,
a95 F8E3, a96 F8E4"""

LATIN_FONTS = ["NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic",
               "NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-BoldItalic", "NimbusSans-Italic",
               "NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-Italic", "NimbusRoman-BoldItalic"]


def compress(data):
    return zlib.compress(data, 9)


# ------------------------------------------------------------------------------------ CMaps

def find_cmap(name):
    top = os.path.join(CMAP_DIR, name)
    if os.path.isfile(top):
        return top
    for coll in sorted(os.listdir(CMAP_DIR)):
        p = os.path.join(CMAP_DIR, coll, name)
        if os.path.isfile(p):
            return p
    die("CMap %s not found under %s (install the Debian package poppler-data)" % (name, CMAP_DIR))


CID_LINE = re.compile(rb"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(\d+)")
CHAR_LINE = re.compile(rb"<([0-9A-Fa-f]+)>\s*(\d+)")


def cid_entries(text):
    """(low, high, low-code byte length, cid) of every cidrange and cidchar line."""
    out = []
    for sec, body in re.findall(rb"begin(cidrange|cidchar)(.*?)end\1", text, re.S):
        for line in body.splitlines():
            if sec == b"cidrange":
                m = CID_LINE.search(line)
                if m:
                    out.append((int(m.group(1), 16), int(m.group(2), 16), len(m.group(1)) // 2, int(m.group(3))))
            else:
                m = CHAR_LINE.search(line)
                if m:
                    c = int(m.group(1), 16)
                    out.append((c, c, len(m.group(1)) // 2, int(m.group(2))))
    return out


def bmp_of(code, nbytes, encoding):
    if encoding == "UCS2":
        return code if nbytes == 2 else None
    if encoding == "UTF16":
        return code if nbytes == 2 and not 0xD800 <= code <= 0xDFFF else None
    if encoding == "UTF32":
        return code if code < 0x10000 and not 0xD800 <= code <= 0xDFFF else None
    return None


def cid_to_unicode(collection, least):
    folder = need(os.path.join(CMAP_DIR, collection), "poppler-data")
    best = {}
    maxcid = 0
    for name in sorted(os.listdir(folder)):
        m = re.match(r"Uni.*-(UCS2|UTF16|UTF32)-", name)
        if not m:
            continue
        text = open(os.path.join(folder, name), "rb").read()
        reg = re.search(rb"/Registry\s*\(([^)]*)\)", text)
        ordr = re.search(rb"/Ordering\s*\(([^)]*)\)", text)
        if not reg or not ordr or (reg.group(1) + b"-" + ordr.group(1)).decode() != collection:
            continue
        enc = m.group(1)
        for low, high, nbytes, cid in cid_entries(text):
            for code in range(low, high + 1):
                c = cid + code - low
                maxcid = max(maxcid, c)
                u = bmp_of(code, nbytes, enc)
                if u is not None and (c not in best or u < best[c]):
                    best[c] = u
    length = max(least, maxcid + 1)
    return b"".join(best.get(i, 0xFFFD).to_bytes(2, "little") for i in range(length))


# ------------------------------------------------------------------------------- glyph list

def glyph_list():
    records = []
    seen = set()
    for line in agl._aglText.splitlines():
        if not line or line.startswith("#"):
            continue
        name, values = line.split(";")
        if name in seen:
            continue
        seen.add(name)
        records.append((name.encode("ascii"), int(values.split()[0], 16)))
    records.sort()
    body = bytearray()
    starts = {}
    for name, value in records:
        starts.setdefault(name[0], len(body))
        body += bytes([len(name)]) + name + value.to_bytes(2, "little")
    header = bytearray()
    nxt = len(body)
    offsets = [0] * 58
    for i in range(57, -1, -1):
        nxt = starts.get(65 + i, nxt)
        offsets[i] = 174 + nxt + 1
    for o in offsets:
        header += o.to_bytes(3, "little")
    data = bytes(header + body)
    if len(records) != 4281 or len(data) != 62992:
        die("glyph list has %d records and %d bytes, expected 4281 and 62992" % (len(records), len(data)))
    return data, dict(records)


GLYPH_LIST_SLOTS = 8192


def glyph_list_hash(name):
    """FNV-1a of the name's bytes, as GlyphListHash in FontData.h computes it."""
    h = 2166136261
    for b in name:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def glyph_list_table(glist):
    """The glyph list as the C++ look-up reads it: the names end to end in byte order, where each
    starts, their values, and an open-addressing table (linear probing) of 1 + a name's number."""
    names = sorted(glist)
    text = b"".join(names)
    if len(text) >= 1 << 16 or len(names) >= GLYPH_LIST_SLOTS:
        die("the glyph list no longer fits its 16-bit table")
    starts = [0]
    for n in names:
        starts.append(starts[-1] + len(n))
    slots = [0] * GLYPH_LIST_SLOTS
    longest = 0
    for i, n in enumerate(names):
        h = glyph_list_hash(n)
        probe = 0
        while slots[(h + probe) % GLYPH_LIST_SLOTS]:
            probe += 1
        slots[(h + probe) % GLYPH_LIST_SLOTS] = i + 1
        longest = max(longest, probe)
    if longest > 32:
        die("the glyph list hash probes %d slots for one name" % longest)
    out = ["const char GlyphListText[%d] = \n" % (len(text) + 1)]
    for i in range(0, len(names), 16):
        out.append("    " + c_string(b"".join(names[i:i + 16]).decode("ascii")) + "\n")
    out.append(";\n")
    out.append(c_array("uint16_t", "GlyphListNameStart", starts))
    out.append(c_array("uint16_t", "GlyphListValues", [glist[n] for n in names]))
    out.append(c_array("uint16_t", "GlyphListSlots", slots))
    return "".join(out)


# ---------------------------------------------------------------------------- code-page Differences

CP_EXACT = {
    1252: "[ 128 /Euro 142 /Zcaron 149 /bullet 153 /trademark 158 /zcaron 160 /space ]",
    1254: "[ 128 /Euro 149 /bullet 153 /trademark 160 /space 208 /Gbreve 221 /Idotaccent /Scedilla 240 /gbreve "
          "253 /dotlessi /scedilla ]",
    1258: "[ 128 /Euro 149 /bullet 153 /trademark 160 /space 195 /Abreve 204 /gravecomb 208 /Dcroat "
          "210 /hookabovecomb 213 /Ohorn 221 /Uhorn /tildecomb 227 /abreve 236 /acutecomb 240 /dcroat "
          "242 /dotbelowcomb 245 /ohorn 253 /uhorn /dong ]",
}


def code_page_char(cp, code):
    try:
        return ord(bytes([code]).decode("cp%d" % cp))
    except UnicodeDecodeError:
        return None


def glyph_name_of(ch, by_unicode, latin):
    names = by_unicode.get(ch, [])
    if not names:
        return None
    def prefer(test):
        hits = sorted(n for n in names if test(n))
        return hits[0] if hits else None
    if 0x0400 <= ch <= 0x06FF or 0xFB00 <= ch <= 0xFEFF or ch in (0x200C, 0x200D, 0x200E, 0x200F):
        pick = prefer(lambda n: n.startswith("afii"))
        if pick:
            return pick
    if 0x0E00 <= ch <= 0x0E7F:
        pick = prefer(lambda n: n.endswith("thai"))
        if pick:
            return pick
    if 0x2500 <= ch <= 0x257F:
        pick = prefer(lambda n: n.startswith("SF"))
        if pick:
            return pick
    pick = prefer(lambda n: n in latin)
    if pick:
        return pick
    return sorted(names, key=lambda n: (len(n), n))[0]


def code_page_differences(glist, latin):
    """The Differences array of each Windows code page whose array is built by rule."""
    by_unicode = {}
    for name, value in glist.items():
        by_unicode.setdefault(value, []).append(name.decode("ascii"))
    def named(cp, code):
        if code == 160:
            return "nbspace" if cp == 1256 else "space"
        if code == 255 and cp in (437, 850, 852):
            return "nbspace"
        ch = code_page_char(cp, code)
        if ch is None:
            return "space" if cp == 1250 else None
        n = glyph_name_of(ch, by_unicode, latin)
        if n is None:
            if cp == 1256:
                return "???"
            die("code page %d code %d has no glyph name" % (cp, code))
        return n
    rules = {
        437: list(range(128, 256)),
        850: list(range(128, 256)),
        852: list(range(128, 170)) + list(range(171, 256)),
        874: list(range(161, 219)) + list(range(223, 252)),
        1250: list(range(128, 256)),
        1256: list(range(128, 256)),
    }
    for cp in (1251, 1253, 1255, 1257):
        codes = {128, 149, 153, 160}
        for c in range(128, 256):
            ch = code_page_char(cp, c)
            if ch is not None and ch != code_page_char(1252, c):
                codes.add(c)
        if cp == 1255:
            codes |= {173, 183}
        rules[cp] = sorted(c for c in codes if c == 160 or code_page_char(cp, c) is not None)
    out = []
    for cp in sorted(set(rules) | set(CP_EXACT)):
        if cp in CP_EXACT:
            out.append((cp, CP_EXACT[cp]))
            continue
        parts = ["["]
        prev = None
        for c in rules[cp]:
            n = named(cp, c)
            if n is None:
                continue
            if prev is None or c != prev + 1:
                parts.append(str(c))
            parts.append("/" + n)
            prev = c
        parts.append("]")
        out.append((cp, " ".join(parts)))
    return out


# ---------------------------------------------------------------------------- Latin tables

def pdfdoc_table(source_root):
    """The engine's own PDFDocEncoding, read from its table builder."""
    src = open(os.path.join(source_root, "engine/core/text/Encoding.cpp")).read()
    body = src[src.index("MakePDFDocEncodingTable"):]
    body = body[:body.index("return t;")]
    t = list(range(256))
    for idx, val in re.findall(r"t\[(0x[0-9A-Fa-f]+)\]\s*=\s*(0x[0-9A-Fa-f]+);", body):
        t[int(idx, 16)] = int(val, 16)
    for arr, start in (("low", 0x18), ("high", 0x80)):
        vals = re.search(arr + r"\[\d+\]\s*=\s*\{([^}]*)\}", body).group(1)
        for k, v in enumerate(int(x, 16) for x in vals.replace("\n", "").split(",")):
            t[start + k] = v
    return t


def afm(name):
    path = need(os.path.join(URW_AFM, name + ".afm"), "fonts-urw-base35")
    glyphs = []
    for line in open(path, encoding="latin-1"):
        if line.startswith("C "):
            f = dict(p.strip().split(" ", 1) for p in line.split(";") if p.strip() and " " in p.strip())
            glyphs.append((int(f["C"]), f["N"], int(float(f["WX"]))))
    return glyphs


def latin_tables(source_root, glist):
    # A code point is named by the Adobe Glyph List For New Fonts where it has a name there, else
    # by the first glyph-list name whose only value it is.
    uv2name = {}
    for line in agl._aglText.splitlines():
        if line and not line.startswith("#"):
            name, values = line.split(";")
            if " " not in values:
                uv2name.setdefault(int(values, 16), name)
    uv2name.update(agl.UV2AGL)

    def name_of(u):
        if u not in uv2name:
            die("no glyph name for U+%04X" % u)
        return uv2name[u]

    std = {}
    for code, name in enumerate(StandardEncoding):
        if name != ".notdef":
            std.setdefault(name, code)
    win = {}
    for code in range(32, 256):
        if code in (0x7F, 0xA0, 0xAD):
            continue
        try:
            u = ord(bytes([code]).decode("cp1252"))
        except UnicodeDecodeError:
            continue
        win.setdefault(name_of(u), code)
    pdf = {}
    table = pdfdoc_table(source_root)
    for code in list(range(0x18, 0x20)) + list(range(0x20, 256)):
        u = table[code]
        if u in (0xFFFD, 0x7F) or code in (0xAD,) or u < 0x20:
            continue
        pdf.setdefault(name_of(u), code)
    names = sorted(set(std) | set(win) | set(pdf))
    if len(names) != 229:
        die("Latin set has %d names, expected 229" % len(names))
    mac = {}
    for code in range(32, 256):
        if code == 127:
            continue
        u = ord(bytes([code]).decode("mac_roman"))
        n = "currency" if code == 0xDB else uv2name.get(u)
        if n in names:
            mac.setdefault(n, code)
    unicode = [glist[n.encode()] for n in names]
    codes = [[std.get(n, -1) for n in names], [mac.get(n, -1) for n in names],
             [win.get(n, -1) for n in names], [pdf.get(n, -1) for n in names]]
    full_names, full_widths = standard_latin_widths(source_root, names, glist)
    # The 229-name tables are a view of the full standard set: the same AFM numbers, picked by name.
    at = {n: i for i, n in enumerate(full_names)}
    widths = [[row[at[n]] for n in names] for row in full_widths]
    return names, unicode, codes, widths, (full_names, full_widths), (std, mac, win)


def standard_latin_widths(source_root, names229, glist):
    """The 315 glyph names of the standard Latin fonts (the encodings' 229 names and the published
    extension in LatinExtension.txt), sorted by byte value, with each Latin font's AFM width."""
    path = os.path.join(source_root, "tools/fontdata/LatinExtension.txt")
    extension = [l.strip() for l in open(path, encoding="ascii") if l.strip() and not l.startswith("#")]
    if len(extension) != 86 or len(set(extension)) != 86 or set(extension) & set(names229):
        die("LatinExtension.txt: expected 86 distinct names outside the encodings' 229")
    unknown = [n for n in extension if n.encode() not in glist]
    if unknown:
        die("LatinExtension.txt: not in the glyph list: " + " ".join(unknown))
    full = sorted(set(names229) | set(extension), key=lambda n: n.encode())
    if len(full) != 315:
        die("standard Latin set has %d names, expected 315" % len(full))
    widths = []
    for font in LATIN_FONTS:
        w = {n: wx for _, n, wx in afm(font)}
        # The URW fonts draw the comma below only inside its letters: the lone accent takes the width
        # the published metrics give it.
        w.setdefault("commaaccent", 600 if font.startswith("NimbusMonoPS") else 250)
        missing = [n for n in full if n not in w]
        if missing:
            die("%s has no width for %s" % (font, " ".join(missing)))
        widths.append([w[n] for n in full])
    return full, widths


def standard_symbol_widths(name, expected):
    """Every glyph of a symbolic standard font's AFM with its width, sorted by byte value."""
    glyphs = sorted(((n, wx) for _, n, wx in afm(name) if n != ".notdef"), key=lambda g: g[0].encode())
    if len(glyphs) != expected:
        die("%s has %d glyphs, expected %d" % (name, len(glyphs), expected))
    return glyphs


def encoding_vectors(source_root, glist, latin_codes, expert_mac):
    """The seven encoding vectors: Standard, MacRoman, WinAnsi, MacExpert, Expert, Symbol and
    ZapfDingbats, each 256 glyph names ("" where a code has none)."""
    std, mac, win = latin_codes
    def from_codes(table):
        v = [""] * 256
        for n, c in table.items():
            v[c] = n
        return v
    standard = from_codes(std)
    mac_roman = from_codes(mac)
    mac_roman[202] = "space"  # the PDF format's encoding table adds it: the non-breaking space of Mac OS Roman
    win_ansi = from_codes(win)
    for c in (127, 129, 141, 143, 144, 157):  # unused WinAnsi codes that the PDF format's encoding table maps to bullet
        win_ansi[c] = "bullet"
    win_ansi[160] = "space"
    win_ansi[173] = "hyphen"
    mac_expert = [""] * 256
    for n, c in expert_mac:
        mac_expert[c] = n
    expert = [""] * 256
    path = os.path.join(source_root, "tools/fontdata/ExpertEncoding.txt")
    for line in open(path, encoding="ascii"):
        if line.strip() and not line.startswith("#"):
            n, c = line.split()
            if expert[int(c)]:
                die("ExpertEncoding.txt: code %s twice" % c)
            expert[int(c)] = n
    charset = set(cffLib.cffIExpertStrings) | {"space", "comma", "hyphen", "period", "colon", "semicolon",
                                               "fraction", "fi", "fl", "onequarter", "onehalf",
                                               "threequarters", "onesuperior", "twosuperior", "threesuperior"}
    outside = [n for n in expert if n and n not in charset]
    if outside or expert[65] != "asuperior" or expert[255] != "Ydieresissmall":
        die("ExpertEncoding.txt: names outside the expert set or rows 65/255 wrong: " + " ".join(outside))
    symbol = [""] * 256
    for c, n, _ in afm("StandardSymbolsPS"):
        if 0 <= c <= 255 and n not in ("Euro", "apple", ".notdef"):
            symbol[c] = n
    dingbats = [""] * 256
    for c, n, _ in afm("D050000L"):
        # Codes 128..141 (the bracket ornaments) are later additions outside the published encoding.
        if 0 <= c <= 255 and not 128 <= c <= 141 and n != ".notdef":
            dingbats[c] = n
    vectors = [standard, mac_roman, win_ansi, mac_expert, expert, symbol, dingbats]
    counts = [sum(1 for n in v if n) for v in vectors]
    if counts != [149, 208, 224, 165, 165, 188, 188]:
        die("encoding vectors have %s codes, expected 149 208 224 165 165 188 188" % counts)
    for v in vectors[:5]:
        unknown = [n for n in v if n and n.encode() not in glist]
        if unknown:
            die("encoding names not in the glyph list: " + " ".join(unknown))
    return vectors


def zapf_dingbats_list():
    """The ITC Zapf Dingbats glyph list (names a1 .. a206 with a value), sorted by byte value."""
    table = agl._AGL_ZAPF_DINGBATS
    entries = sorted((("a%d" % i, ord(ch)) for i, ch in enumerate(table) if ch != " "), key=lambda e: e[0].encode())
    if len(entries) != 201 or dict(entries).get("a20") != 0x2714:
        die("the Zapf Dingbats glyph list has %d entries, expected 201 with a20 U+2714" % len(entries))
    return entries


def symbol_tables(glist):
    glyphs = [(c, n, w) for c, n, w in afm("StandardSymbolsPS") if n not in (".notdef", "Euro")]
    glyphs = [(240 if n == "apple" else c, n, w) for c, n, w in glyphs]
    glyphs.sort(key=lambda g: g[1].encode())
    if len(glyphs) != 189:
        die("Symbol has %d glyphs, expected 189" % len(glyphs))
    return [(n, c, glist.get(n.encode(), 0), w) for c, n, w in glyphs]


def mac_expert_table(source_root, glist):
    """The expert set's names and MacExpertEncoding codes, from our transcription of the published table."""
    path = os.path.join(source_root, "tools/fontdata/MacExpertEncoding.txt")
    entries = []
    for line in open(path, encoding="ascii"):
        if line.strip() and not line.startswith("#"):
            name, code = line.split()
            entries.append((name, int(code, 8)))
    names = [n for n, _ in entries]
    codes = [c for _, c in entries]
    if len(entries) != 165 or len(set(names)) != 165 or len(set(codes)) != 165:
        die("MacExpertEncoding.txt: expected 165 distinct names and codes")
    if names != sorted(names, key=lambda n: n.encode()) or not all(32 <= c <= 255 for c in codes):
        die("MacExpertEncoding.txt: names out of order or a code outside 32..255")
    unknown = [n for n in names if n.encode() not in glist]
    if unknown:
        die("MacExpertEncoding.txt: not in the glyph list: " + " ".join(unknown))
    # The names are the CFF expert character set as fontTools ships it, no other set.
    expert = set(n for n in cffLib.cffIExpertStrings if n != ".notdef")
    if set(names) != expert:
        die("MacExpertEncoding.txt: the names differ from fontTools' expert charset: " +
            " ".join(sorted(set(names) ^ expert)))
    return entries


def dingbat_widths():
    by_code = {c: w for c, n, w in afm("D050000L")}
    return [by_code.get(c, 0) for c in range(32, 255)]


# --------------------------------------------------------------------------- dingbats font

def dingbats_font(path):
    src = TTFont(need(os.path.join(URW_OTF, "D050000L.otf"), "fonts-urw-base35"))
    afm_glyphs = [(c, n) for c, n, _ in afm("D050000L") if n != ".notdef"]
    order = [".notdef", ".null", "nonmarkingreturn"] + [n for _, n in afm_glyphs]
    if len(order) != 205:
        die("dingbats font would have %d glyphs, expected 205" % len(order))
    gs = src.getGlyphSet()
    scale = 2048 / src["head"].unitsPerEm
    from fontTools.pens.transformPen import TransformPen
    from fontTools.fontBuilder import FontBuilder
    fb = FontBuilder(2048, isTTF=True)
    fb.setupGlyphOrder(order)
    glyphs = {}
    metrics = {}
    for name in order:
        pen = TTGlyphPen(None)
        if name in gs:
            gs[name].draw(Cu2QuPen(TransformPen(pen, (scale, 0, 0, scale, 0, 0)), 1.0, reverse_direction=True))
            metrics[name] = (round(src["hmtx"][name][0] * scale), 0)
        else:
            metrics[name] = (0, 0)
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    for name in order:
        g = fb.font["glyf"][name]
        g.recalcBounds(fb.font["glyf"])
        metrics[name] = (metrics[name][0], getattr(g, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=round(src["hhea"].ascent * scale), descent=round(src["hhea"].descent * scale))
    fb.setupNameTable({"familyName": "VRNDingbats", "styleName": "Regular"})
    keys = dict((k.split()[0], int(k.split()[1], 16)) for k in DINGBAT_KEYS.replace("\n", " ").split(", "))
    sub0 = cmap_format_0(0)
    sub0.platformID, sub0.platEncID, sub0.language = 1, 0, 0
    sub0.cmap = {c: n for c, n in afm_glyphs}
    sub30 = cmap_format_4(4)
    sub30.platformID, sub30.platEncID, sub30.language = 3, 0, 0
    sub30.cmap = {0xF020 + c - 32: n for c, n in afm_glyphs}
    sub31 = cmap_format_4(4)
    sub31.platformID, sub31.platEncID, sub31.language = 3, 1, 0
    sub31.cmap = {0x20: "space"}
    sub31.cmap.update({u: n for n, u in keys.items()})
    cmap = newTable("cmap")
    cmap.tableVersion = 0
    cmap.tables = [sub0, sub30, sub31]
    fb.font["cmap"] = cmap
    fb.setupOS2()
    fb.setupPost(keepGlyphNames=True)
    fb.setupMaxp()
    fb.font["head"].created = fb.font["head"].modified = 0x7C25B080  # fixed, for identical output
    fb.font.recalcTimestamp = False
    fb.font.save(path, reorderTables=True)
    fb.font.close()


def heisei_widths(japan1):
    """Advances of the 1,536 CIDs of high bytes 0..5, from IPAGothic through the Adobe-Japan1 table."""
    f = TTFont(need(IPA_GOTHIC, "fonts-ipafont-gothic"))
    upem = f["head"].unitsPerEm
    cmap = f.getBestCmap()
    hmtx = f["hmtx"]
    out = bytearray()
    for high in range(6):
        out.append(high)
        for low in range(256):
            cid = high * 256 + low
            u = int.from_bytes(japan1[2 * cid:2 * cid + 2], "little")
            w = 0
            if cid != 0 and u != 0xFFFD and u in cmap:
                w = hmtx[cmap[u]][0] * 1000 // upem
            out += w.to_bytes(2, "big")
    return bytes(out)


# --------------------------------------------------------------------------------- output

def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def c_array(ctype, name, values, per_line=16):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[i:i + per_line]) + ",")
    return "const %s %s[%d] = {\n%s\n};\n" % (ctype, name, len(values), "\n".join(lines))


def name_table(name, names):
    return ("const char* const %s[%d] = {\n" % (name, len(names)) +
            "\n".join("    " + ", ".join(c_string(n) for n in names[i:i + 8]) + "," for i in range(0, len(names), 8)) +
            "\n};\n")


def cff_tables():
    """The CFF standard strings, the Expert and Expert Subset charsets and the Adobe StandardEncoding."""
    strings = list(cffLib.cffStandardStrings)
    if len(strings) != 391:
        die("expected 391 CFF standard strings")
    expert = list(cffLib.cffIExpertStrings)
    subset = list(cffLib.cffExpertSubsetStrings)
    if len(expert) != 166 or len(subset) != 87:
        die("expected 166 Expert and 87 Expert Subset charset names")
    standard = list(StandardEncoding)
    if len(standard) != 256:
        die("expected 256 StandardEncoding codes")
    missing = [n for n in standard if n not in strings]
    if missing:
        die("StandardEncoding names outside the CFF standard strings: " + " ".join(missing))
    return (name_table("CFFStandardStrings", strings) + name_table("CFFExpertCharset", expert) +
            name_table("CFFExpertSubsetCharset", subset) + name_table("AdobeStandardEncoding", standard))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    resources = []
    for i, name in enumerate(CMAP_NAMES, 1):
        resources.append((11000 + i, compress(open(find_cmap(name), "rb").read())))
    if len(CMAP_NAMES) != 165:
        die("expected 165 CMap names")
    japan1 = None
    for rid, coll, least in COLLECTIONS:
        table = cid_to_unicode(coll, least)
        if rid == 11932:
            japan1 = table
        resources.append((rid, compress(table)))
    glist_data, glist = glyph_list()
    resources.append((15902, compress(glist_data)))
    # The UCS2 companions (CID to UCS-2) of the four collections, kept apart from the resources the
    # engine registers.
    companions = []
    for _, coll, _ in COLLECTIONS:
        name = coll + "-UCS2"
        text = open(need(os.path.join(CMAP_DIR, coll, name), "poppler-data"), "rb").read()
        if b"begincidrange" in text or b"beginbfrange" not in text:
            die("%s is not a CID-to-Unicode CMap" % name)
        companions.append((name, compress(text)))

    names, unicode, codes, widths, full_latin, latin_codes = latin_tables(args.source, glist)
    symbol = symbol_tables(glist)
    expert = mac_expert_table(args.source, glist)
    dwidths = dingbat_widths()
    dingbats_font(os.path.join(args.out, "VRNDingbats.ttf"))
    heisei = compress(heisei_widths(japan1))

    blob = bytearray()
    index = []
    for rid, data in resources:
        index.append((rid, len(blob), len(data)))
        blob += data
    companion_index = []
    for name, data in companions:
        companion_index.append((name, len(blob), len(data)))
        blob += data
    vectors = encoding_vectors(args.source, glist, latin_codes, expert)
    zapf = zapf_dingbats_list()
    symbol_w = standard_symbol_widths("StandardSymbolsPS", 190)
    dingbat_w = standard_symbol_widths("D050000L", 202)
    with open(os.path.join(args.out, "fontdata.bin"), "wb") as f:
        f.write(blob)

    cpp = []
    cpp.append("// Generated by tools/fontdata/generate.py from Debian packages; do not edit.\n")
    cpp.append('#include "pdfbase/fonts/FontData.h"\n\n')
    blob_path = os.path.join(args.out, "fontdata.bin")
    cpp.append('asm(".section .rodata\\n.balign 16\\nqm_fontdata_blob:\\n.incbin \\"%s\\"\\n'
               'qm_fontdata_blob_end:\\n.previous\\n");\n' % blob_path)
    cpp.append('extern "C" const unsigned char qm_fontdata_blob[] asm("qm_fontdata_blob");\n\n')
    cpp.append("namespace pdfbase::fontdata {\n\n")
    cpp.append("const unsigned char* const ResourceBlob = qm_fontdata_blob;\n")
    cpp.append("const TBuiltInResource Resources[%d] = {\n" % len(index))
    for rid, off, size in index:
        cpp.append("    {%d, %d, %d},\n" % (rid, off, size))
    cpp.append("};\n")
    cpp.append("const int32_t ResourceCount = %d;\n\n" % len(index))
    cpp.append("const char* const LatinNames[229] = {\n" +
               "\n".join("    " + ", ".join(c_string(n) for n in names[i:i + 8]) + "," for i in range(0, 229, 8)) +
               "\n};\n")
    cpp.append(c_array("uint16_t", "LatinUnicode", unicode))
    cpp.append("const int16_t LatinCodes[4][229] = {\n")
    for row in codes:
        cpp.append("    {" + ", ".join(str(v) for v in row) + "},\n")
    cpp.append("};\n")
    cpp.append("const int16_t LatinWidths[12][229] = {\n")
    for row in widths:
        cpp.append("    {" + ", ".join(str(v) for v in row) + "},\n")
    cpp.append("};\n")
    cpp.append("const char* const SymbolNames[189] = {\n" +
               "\n".join("    " + ", ".join(c_string(s[0]) for s in symbol[i:i + 8]) + "," for i in range(0, 189, 8)) +
               "\n};\n")
    cpp.append(c_array("int16_t", "SymbolCodes", [s[1] for s in symbol]))
    cpp.append(c_array("uint16_t", "SymbolUnicode", [s[2] for s in symbol]))
    cpp.append(c_array("int16_t", "SymbolWidths", [s[3] for s in symbol]))
    cpp.append("const char* const MacExpertNames[165] = {\n" +
               "\n".join("    " + ", ".join(c_string(e[0]) for e in expert[i:i + 8]) + "," for i in range(0, 165, 8)) +
               "\n};\n")
    cpp.append(c_array("uint8_t", "MacExpertCodes", [e[1] for e in expert]))
    cpp.append(c_array("int16_t", "DingbatsWidths", dwidths))
    cpp.append(c_array("unsigned char", "HeiseiKakuGoWidthsData", list(heisei)))
    cpp.append("const int32_t HeiseiKakuGoWidthsSize = %d;\n" % len(heisei))
    cpp.append(cff_tables())
    diffs = code_page_differences(glist, set(names))
    cpp.append("const TCodePageDifferences CodePageDifferencesTable[%d] = {\n" % len(diffs))
    for cp, text in diffs:
        cpp.append("    {%d, %s},\n" % (cp, c_string(text)))
    cpp.append("};\n")
    cpp.append("const int32_t CodePageDifferencesCount = %d;\n" % len(diffs))
    cpp.append(name_table("PredefinedCMapNames", CMAP_NAMES))
    cpp.append(name_table("UCS2CompanionNames", [n for n, _, _ in companion_index]))
    cpp.append("const TBuiltInResource UCS2CompanionResources[%d] = {\n" % len(companion_index))
    for i, (_, off, size) in enumerate(companion_index):
        cpp.append("    {%d, %d, %d},\n" % (i, off, size))
    cpp.append("};\n")
    full_names, full_widths = full_latin
    cpp.append(name_table("StandardLatinNames", full_names))
    cpp.append("const int16_t StandardLatinWidths[12][315] = {\n")
    for row in full_widths:
        cpp.append("    {" + ", ".join(str(v) for v in row) + "},\n")
    cpp.append("};\n")
    cpp.append(name_table("StandardSymbolNames", [n for n, _ in symbol_w]))
    cpp.append(c_array("int16_t", "StandardSymbolWidths", [w for _, w in symbol_w]))
    cpp.append(name_table("StandardDingbatsNames", [n for n, _ in dingbat_w]))
    cpp.append(c_array("int16_t", "StandardDingbatsWidths", [w for _, w in dingbat_w]))
    cpp.append("const char* const EncodingVectors[7][256] = {\n")
    for v in vectors:
        cpp.append("    {" + ", ".join(c_string(n) for n in v) + "},\n")
    cpp.append("};\n")
    cpp.append(glyph_list_table(glist))
    cpp.append(name_table("ZapfDingbatsGlyphNames", [n for n, _ in zapf]))
    cpp.append(c_array("uint16_t", "ZapfDingbatsGlyphUnicode", [u for _, u in zapf]))
    from fontTools.ttLib.standardGlyphOrder import standardGlyphOrder
    if len(standardGlyphOrder) != 258:
        die("expected 258 standard Macintosh glyph names")
    cpp.append("const char* const StandardMacGlyphNames[258] = {\n" +
               "\n".join("    " + ", ".join(c_string(n) for n in standardGlyphOrder[i:i + 8]) + ","
                         for i in range(0, 258, 8)) + "\n};\n")
    cpp.append("\n}  // namespace pdfbase::fontdata\n")
    with open(os.path.join(args.out, "FontData.cpp"), "w") as f:
        f.write("".join(cpp))


if __name__ == "__main__":
    main()
