"""The records of a zip file as its format lays them out (PKWARE's APPNOTE):
each central directory entry with the local header it points to, field by
field, without the zipfile module's reading of them."""
import struct

EOCD, CENTRAL, LOCAL = b"PK\x05\x06", b"PK\x01\x02", b"PK\x03\x04"


def dos_words(year, month, day, hour, minute, second):
    """A DOS date and time as the two 16-bit fields hold them: years from 1980
    in bits 9-15, month 5-8, day 0-4; hours 11-15, minutes 5-10, seconds / 2 in 0-4."""
    return (year - 1980) << 9 | month << 5 | day, hour << 11 | minute << 5 | second // 2


def records(data):
    """One dict per central directory entry, in the directory's order."""
    end = data.rfind(EOCD)
    assert end >= 0, "no end of central directory record"
    count, size, start, comment = struct.unpack_from("<HIIH", data, end + 10)
    assert end + 22 + comment == len(data), "bytes after the end record"
    found, at = [], start
    for _ in range(count):
        assert data[at:at + 4] == CENTRAL, "no central directory entry at %d" % at
        (made_by, needed, flags, method, time, date, crc, csize, usize, nlen, xlen, clen, disk, internal,
         external, offset) = struct.unpack_from("<HHHHHHIIIHHHHHII", data, at + 4)
        name = data[at + 46:at + 46 + nlen].decode()
        assert data[offset:offset + 4] == LOCAL, "%s: no local header at %d" % (name, offset)
        (l_needed, l_flags, l_method, l_time, l_date, l_crc, l_csize, l_usize, l_nlen,
         l_xlen) = struct.unpack_from("<HHHHHIIIHH", data, offset + 4)
        found.append({"name": name, "made_by": made_by, "flags": flags, "method": method,
                      "central_date_time": (date, time), "local_date_time": (l_date, l_time),
                      "central_extra": xlen, "local_extra": l_xlen, "comment": clen, "external": external,
                      "local_name": data[offset + 30:offset + 30 + l_nlen].decode()})
        at += 46 + nlen + xlen + clen
    assert at == start + size, "central directory size"
    return found
