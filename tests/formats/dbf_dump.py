#!/usr/bin/env python3
"""Prints a dBASE table through dbfread (an independent reader): the version byte, the production index flag,
one line of fields (NAME:TYPE:LENGTH.DECIMALS), then one line per live record with its values as Python
reprs joined by "|" (dates and times as ISO text)."""
import datetime
import sys

import dbfread


def show(v):
    if isinstance(v, (datetime.date, datetime.datetime)):
        return v.isoformat()
    return repr(v)


def main(path):
    raw = open(path, 'rb').read(32)
    t = dbfread.DBF(path, encoding='cp1252', char_decode_errors='strict')
    print('version=%02x mdx=%d' % (raw[0], raw[28]))
    print(' '.join('%s:%s:%d.%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
    for r in t:
        print('|'.join(show(v) for v in r.values()))


if __name__ == '__main__':
    main(sys.argv[1])
