// The English message texts of the package, by number. Texts that a caller completes with a file
// or directory name end with ": " so that the name can be appended; the file-system message
// formats take the error text as ^1s and the entry's full name as ^2s.
#include "resources/QuonRes.h"

namespace {

const QuonResEntry kEntries[] = {
    // Message formats around a file-system error text.
    {1669, "^1s: ^2s"},
    {1670, "Directory error: ^1s: ^2s"},
    {1671, "File error: ^1s: ^2s"},
    // File-system error texts, by error code 1 to 17.
    {1676, "Cannot read the time of the entry"},
    {1677, "Cannot remove the entry: permission denied"},
    {1678, "Cannot remove the entry: input/output error"},
    {1679, "Cannot remove the directory: it does not exist or is not a directory"},
    {1680, "Cannot remove the directory: it is not empty"},
    {1681, "Cannot remove the directory"},
    {1682, "Cannot remove the file: it does not exist"},
    {1683, "Cannot remove the file"},
    {1684, "Cannot rename the entry"},
    {1685, "Cannot create the directory"},
    {1686, "Cannot open the file"},
    {1687, "Cannot read the file"},
    {1688, "Cannot write the file"},
    {1689, "Cannot close the file"},
    {1690, "Cannot copy the entry"},
    {1691, "Cannot move the entry"},
    {1692, "Cannot change the attributes of the entry"},
    {1694, "Unknown file-system error"},
    {1695, "Cannot build the error message: out of memory"},
    {1696, "Cannot build the error message"},
    // Image files.
    {1697, "Cannot open an image: no file name was given"},
    {1698, "Cannot open the image for reading: "},
    {1699, "Cannot create the image: "},
    {1700, "The image-conversion library is not available"},
    {1701, "Cannot convert the image to its target format"},
    {1703, "Cannot convert the file to an IFF image"},
    {1704, "Cannot identify the format of the image"},
    {1705, "Cannot load the image-conversion library"},
    {1709, "QUON_LOCATION is not set: no image formats are available"},
    {1710, "The plug-in directory does not exist: "},
    {1714, "A resampled pixel has no source pixels under it"},
    {1717, "Cannot flip an empty image"},
    // Short names of the linear and angular units.
    {1718, "mm"},
    {1719, "cm"},
    {1720, "m"},
    {1721, "km"},
    {1722, "in"},
    {1723, "ft"},
    {1724, "yd"},
    {1725, "mi"},
    {1726, "rad"},
    {1727, "deg"},
    {1728, "min"},
    {1729, "sec"},
    // Long names of the linear and angular units.
    {1730, "millimetres"},
    {1731, "centimetres"},
    {1732, "metres"},
    {1733, "kilometres"},
    {1734, "inches"},
    {1735, "feet"},
    {1736, "yards"},
    {1737, "miles"},
    {1738, "radians"},
    {1739, "degrees"},
    {1740, "minutes of arc"},
    {1741, "seconds of arc"},
    // Time units 0 to 10.
    {1742, "hours"},
    {1743, "minutes"},
    {1744, "seconds"},
    {1745, "milliseconds"},
    {1746, "frames at 15 fps"},
    {1747, "frames at 24 fps (film)"},
    {1748, "frames at 25 fps (PAL)"},
    {1749, "frames at 30 fps"},
    {1750, "frames at 48 fps"},
    {1751, "frames at 50 fps"},
    {1752, "frames at 60 fps"},
    // Time units 13 to 17, the NTSC rates.
    {1755, "frames at 23.976 fps (NTSC film)"},
    {1756, "frames at 29.97 fps (NTSC)"},
    {1757, "frames at 29.97 fps drop-frame (NTSC)"},
    {1758, "frames at 59.94 fps (NTSC)"},
    {1759, "frames at 59.94 fps drop-frame (NTSC)"},
};

const QuonResTable kTable = {sizeof kEntries / sizeof kEntries[0], kEntries};

} // namespace

extern "C" __attribute__((visibility("default"))) const QuonResTable* getQuonReshInstance(void) {
    return &kTable;
}
