"""The reference side of the Matrix Market tests: SciPy writes files for the library to read, and
reads the library's files back. Expected contents travel in a plain side file of exact values:
a line "rows cols", then one line "row column value" per stored entry (0-based, column-major
order), the value in hexadecimal float notation so that no decimal rounding is involved.

    scipyMatrixMarket.py write DIR        writes DIR/NAME.mtx and DIR/NAME.expect for each case
    scipyMatrixMarket.py check MTX EXPECT reads MTX with scipy.io.mmread; exit 0 when it holds
                                          exactly the entries of EXPECT, 1 otherwise
"""
import os
import sys

import numpy
import scipy.io
import scipy.sparse


def tricky_values(random, count):
    """Doubles across the whole range, subnormals and extremes included; never zero. The largest
    is kept below the double nearest 1.797693134862316e308: SciPy writes 16 digits by default,
    and the largest double itself would be written as a number beyond the range."""
    values = random.standard_normal(count) * 10.0 ** random.randint(-300, 300, count)
    specials = [5e-324, -2.2250738585072014e-308, 1.7976931348623e308, 0.1, 1.0 / 3.0,
                -123456789012345678.0, 2.0 ** -1074 * 3]
    values[: min(count, len(specials))] = specials[: min(count, len(specials))]
    values[values == 0.0] = 1.0
    return values


def entries(matrix):
    """Stored entries of a sparse matrix, column-major, duplicates summed."""
    csc = scipy.sparse.csc_matrix(matrix)
    csc.sum_duplicates()
    csc.sort_indices()
    out = []
    for j in range(csc.shape[1]):
        for k in range(csc.indptr[j], csc.indptr[j + 1]):
            out.append((int(csc.indices[k]), j, float(csc.data[k])))
    return out


def dense_entries(array):
    out = []
    for j in range(array.shape[1]):
        for i in range(array.shape[0]):
            if array[i, j] != 0.0:
                out.append((i, j, float(array[i, j])))
    return out


def write_expect(path, shape, items):
    with open(path, "w") as f:
        f.write("%d %d\n" % shape)
        for i, j, v in items:
            f.write("%d %d %s\n" % (i, j, float(v).hex()))


def write_as_read(directory, name):
    """The expected entries of a SciPy-written file are what SciPy itself reads back: its
    default precision for coordinate files is 16 digits, which does not always round-trip."""
    path = os.path.join(directory, name + ".mtx")
    got = scipy.io.mmread(path)
    items = entries(got) if scipy.sparse.issparse(got) else dense_entries(got)
    write_expect(os.path.join(directory, name + ".expect"), got.shape, items)


def write_cases(directory):
    random = numpy.random.RandomState(20261214)
    # General real coordinate.
    a = scipy.sparse.random(40, 25, density=0.1, random_state=random, format="coo")
    a.data = tricky_values(random, a.nnz)
    scipy.io.mmwrite(os.path.join(directory, "general.mtx"), a, symmetry="general")
    write_as_read(directory, "general")
    # The same with 17 digits, which SciPy then writes exactly: the original values.
    scipy.io.mmwrite(os.path.join(directory, "precise.mtx"), a, symmetry="general", precision=17)
    write_expect(os.path.join(directory, "precise.expect"), a.shape, entries(a))
    # Symmetric real coordinate: SciPy stores the lower triangle.
    b = scipy.sparse.random(30, 30, density=0.1, random_state=random, format="csr")
    b.data = tricky_values(random, b.nnz)
    s = (b + b.T).tocoo()
    s.data[s.data == 0.0] = 1.0
    scipy.io.mmwrite(os.path.join(directory, "symmetric.mtx"), s, symmetry="symmetric")
    write_as_read(directory, "symmetric")
    # Integer coordinate.
    c = scipy.sparse.random(15, 20, density=0.2, random_state=random, format="coo")
    c.data = random.randint(-(2 ** 52), 2 ** 52, c.nnz).astype(numpy.int64)
    c.data[c.data == 0] = 7
    scipy.io.mmwrite(os.path.join(directory, "integer.mtx"), c, field="integer",
                     symmetry="general")
    write_as_read(directory, "integer")
    # Pattern coordinate: every stored entry reads as 1.
    p = scipy.sparse.random(12, 9, density=0.3, random_state=random, format="coo")
    scipy.io.mmwrite(os.path.join(directory, "pattern.mtx"), p, field="pattern",
                     symmetry="general")
    write_as_read(directory, "pattern")
    # Dense arrays, general and symmetric.
    d = tricky_values(random, 7 * 5).reshape(7, 5)
    d[2, 3] = 0.0
    scipy.io.mmwrite(os.path.join(directory, "array.mtx"), d, symmetry="general")
    write_as_read(directory, "array")
    e = tricky_values(random, 36).reshape(6, 6)
    e = e + e.T
    scipy.io.mmwrite(os.path.join(directory, "arraySymmetric.mtx"), e, symmetry="symmetric")
    write_as_read(directory, "arraySymmetric")


def check(mtx, expect):
    with open(expect) as f:
        rows, cols = (int(w) for w in f.readline().split())
        wanted = []
        for line in f:
            i, j, v = line.split()
            wanted.append((int(i), int(j), float.fromhex(v)))
    got = scipy.io.mmread(mtx)
    if got.shape != (rows, cols):
        print("shape %s, expected %s" % (got.shape, (rows, cols)))
        return 1
    items = entries(got) if scipy.sparse.issparse(got) else dense_entries(got)
    if items != wanted:
        for a, b in zip(items, wanted):
            if a != b:
                print("first difference: read %r, expected %r" % (a, b))
                break
        print("%d entries read, %d expected" % (len(items), len(wanted)))
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write_cases(sys.argv[2])
        sys.exit(0)
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    print(__doc__)
    sys.exit(2)
