#!/usr/bin/env python3
"""Reads a dBASE .NDX index file on its own, independently of the program's reader, and prints

    header root=<page> pages=<n> keylen=<n> perpage=<n> type=<n> entry=<n> unique=<n>
    expr <key expression>
    <record> <key>            one line per leaf entry, in B-tree order

Exits 1 with a message when the file breaks the layout: sizes, page links, a branch key smaller than a key
below it, leaf keys out of order."""
import struct
import sys


def fail(msg):
    print('BAD ' + msg)
    sys.exit(1)


def main(path):
    data = open(path, 'rb').read()
    if len(data) < 1024 or len(data) % 512:
        fail('file size %d is not whole pages' % len(data))
    root, pages = struct.unpack_from('<II', data, 0)
    keylen, perpage, keytype, entry = struct.unpack_from('<HHHH', data, 12)
    unique = data[23]
    expr = data[24:512].split(b'\0', 1)[0].decode('latin-1')
    print('header root=%d pages=%d keylen=%d perpage=%d type=%d entry=%d unique=%d'
          % (root, pages, keylen, perpage, keytype, entry, unique))
    print('expr ' + expr)
    if pages * 512 != len(data):
        fail('page count %d for %d bytes' % (pages, len(data)))
    if entry < keylen + 8 or entry % 4:
        fail('entry size')
    if 4 + perpage * entry + 4 > 512:
        fail('keys per page')
    out = []
    seen = set()

    def walk(page, depth):
        if page <= 0 or page >= pages or page in seen or depth > 40:
            fail('page link %d' % page)
        seen.add(page)
        base = page * 512
        count = struct.unpack_from('<I', data, base)[0]
        if count > perpage:
            fail('page %d holds %d keys' % (page, count))
        first_child = struct.unpack_from('<I', data, base + 4)[0]
        keys = []
        for i in range(count):
            child, rec = struct.unpack_from('<II', data, base + 4 + i * entry)
            key = data[base + 12 + i * entry: base + 12 + i * entry + keylen]
            keys.append((child, rec, key))
        if first_child == 0:  # leaf
            for child, rec, key in keys:
                if child != 0:
                    fail('leaf %d links a page' % page)
                out.append((rec, key))
            return
        last = struct.unpack_from('<I', data, base + 4 + count * entry)[0]
        for child, rec, key in keys:
            start = len(out)
            walk(child, depth + 1)
            if any(k > key for _, k in out[start:]):
                fail('branch key on page %d is below a key of its child' % page)
        walk(last, depth + 1)

    walk(root, 0)
    for a, b in zip(out, out[1:]):
        if b[1] < a[1]:
            fail('keys out of order: %r then %r' % (a[1], b[1]))
    for rec, key in out:
        print('%d %s' % (rec, key.decode('latin-1')))


if __name__ == '__main__':
    main(sys.argv[1])
