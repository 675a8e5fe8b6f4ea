// Named numbers of the package's message texts (the resource library's string table), for use
// with TstringId: `Tstring(TstringId(TmessageId::kCannotOpenTheFile))` loads the text. Each
// constant's comment is the English text. A test keeps this list in step with the table.
#pragma once

#include <cstdint>

namespace TmessageId {
/// "^1s: ^2s"
inline constexpr int32_t kFileSystemMessageFormat = 1669;
/// "Directory error: ^1s: ^2s"
inline constexpr int32_t kDirectoryErrorFormat = 1670;
/// "File error: ^1s: ^2s"
inline constexpr int32_t kFileErrorFormat = 1671;
/// "Cannot read the time of the entry"
inline constexpr int32_t kCannotReadTheTimeOfTheEntry = 1676;
/// "Cannot remove the entry: permission denied"
inline constexpr int32_t kCannotRemoveTheEntryPermissionDenied = 1677;
/// "Cannot remove the entry: input/output error"
inline constexpr int32_t kCannotRemoveTheEntryInputOutputError = 1678;
/// "Cannot remove the directory: it does not exist or is not a directory"
inline constexpr int32_t kCannotRemoveTheDirectoryItDoesNot = 1679;
/// "Cannot remove the directory: it is not empty"
inline constexpr int32_t kCannotRemoveTheDirectoryItIsNot = 1680;
/// "Cannot remove the directory"
inline constexpr int32_t kCannotRemoveTheDirectory = 1681;
/// "Cannot remove the file: it does not exist"
inline constexpr int32_t kCannotRemoveTheFileItDoesNot = 1682;
/// "Cannot remove the file"
inline constexpr int32_t kCannotRemoveTheFile = 1683;
/// "Cannot rename the entry"
inline constexpr int32_t kCannotRenameTheEntry = 1684;
/// "Cannot create the directory"
inline constexpr int32_t kCannotCreateTheDirectory = 1685;
/// "Cannot open the file"
inline constexpr int32_t kCannotOpenTheFile = 1686;
/// "Cannot read the file"
inline constexpr int32_t kCannotReadTheFile = 1687;
/// "Cannot write the file"
inline constexpr int32_t kCannotWriteTheFile = 1688;
/// "Cannot close the file"
inline constexpr int32_t kCannotCloseTheFile = 1689;
/// "Cannot copy the entry"
inline constexpr int32_t kCannotCopyTheEntry = 1690;
/// "Cannot move the entry"
inline constexpr int32_t kCannotMoveTheEntry = 1691;
/// "Cannot change the attributes of the entry"
inline constexpr int32_t kCannotChangeTheAttributesOfTheEntry = 1692;
/// "Unknown file-system error"
inline constexpr int32_t kUnknownFileSystemError = 1694;
/// "Cannot build the error message: out of memory"
inline constexpr int32_t kCannotBuildTheErrorMessageOutOf = 1695;
/// "Cannot build the error message"
inline constexpr int32_t kCannotBuildTheErrorMessage = 1696;
/// "Cannot open an image: no file name was given"
inline constexpr int32_t kCannotOpenAnImageNoFileName = 1697;
/// "Cannot open the image for reading: "
inline constexpr int32_t kCannotOpenTheImageForReading = 1698;
/// "Cannot create the image: "
inline constexpr int32_t kCannotCreateTheImage = 1699;
/// "The image-conversion library is not available"
inline constexpr int32_t kTheImageConversionLibraryIsNotAvailable = 1700;
/// "Cannot convert the image to its target format"
inline constexpr int32_t kCannotConvertTheImageToItsTarget = 1701;
/// "Cannot convert the file to an IFF image"
inline constexpr int32_t kCannotConvertTheFileToAnIFF = 1703;
/// "Cannot identify the format of the image"
inline constexpr int32_t kCannotIdentifyTheFormatOfTheImage = 1704;
/// "Cannot load the image-conversion library"
inline constexpr int32_t kCannotLoadTheImageConversionLibrary = 1705;
/// "QUON_LOCATION is not set: no image formats are available"
inline constexpr int32_t kQUONLOCATIONIsNotSetNoImage = 1709;
/// "The plug-in directory does not exist: "
inline constexpr int32_t kThePlugInDirectoryDoesNotExist = 1710;
/// "A resampled pixel has no source pixels under it"
inline constexpr int32_t kAResampledPixelHasNoSourcePixels = 1714;
/// "Cannot flip an empty image"
inline constexpr int32_t kCannotFlipAnEmptyImage = 1717;
/// "mm"
inline constexpr int32_t kUnitAbbreviationMm = 1718;
/// "cm"
inline constexpr int32_t kUnitAbbreviationCm = 1719;
/// "m"
inline constexpr int32_t kUnitAbbreviationM = 1720;
/// "km"
inline constexpr int32_t kUnitAbbreviationKm = 1721;
/// "in"
inline constexpr int32_t kUnitAbbreviationIn = 1722;
/// "ft"
inline constexpr int32_t kUnitAbbreviationFt = 1723;
/// "yd"
inline constexpr int32_t kUnitAbbreviationYd = 1724;
/// "mi"
inline constexpr int32_t kUnitAbbreviationMi = 1725;
/// "rad"
inline constexpr int32_t kUnitAbbreviationRad = 1726;
/// "deg"
inline constexpr int32_t kUnitAbbreviationDeg = 1727;
/// "min"
inline constexpr int32_t kUnitAbbreviationMin = 1728;
/// "sec"
inline constexpr int32_t kUnitAbbreviationSec = 1729;
/// "millimetres"
inline constexpr int32_t kUnitNameMillimetres = 1730;
/// "centimetres"
inline constexpr int32_t kUnitNameCentimetres = 1731;
/// "metres"
inline constexpr int32_t kUnitNameMetres = 1732;
/// "kilometres"
inline constexpr int32_t kUnitNameKilometres = 1733;
/// "inches"
inline constexpr int32_t kUnitNameInches = 1734;
/// "feet"
inline constexpr int32_t kUnitNameFeet = 1735;
/// "yards"
inline constexpr int32_t kUnitNameYards = 1736;
/// "miles"
inline constexpr int32_t kUnitNameMiles = 1737;
/// "radians"
inline constexpr int32_t kUnitNameRadians = 1738;
/// "degrees"
inline constexpr int32_t kUnitNameDegrees = 1739;
/// "minutes of arc"
inline constexpr int32_t kUnitNameMinutesOfArc = 1740;
/// "seconds of arc"
inline constexpr int32_t kUnitNameSecondsOfArc = 1741;
/// "hours"
inline constexpr int32_t kTimeUnitNameHours = 1742;
/// "minutes"
inline constexpr int32_t kTimeUnitNameMinutes = 1743;
/// "seconds"
inline constexpr int32_t kTimeUnitNameSeconds = 1744;
/// "milliseconds"
inline constexpr int32_t kTimeUnitNameMilliseconds = 1745;
/// "frames at 15 fps"
inline constexpr int32_t kTimeUnitNameFramesAt15Fps = 1746;
/// "frames at 24 fps (film)"
inline constexpr int32_t kTimeUnitNameFramesAt24FpsFilm = 1747;
/// "frames at 25 fps (PAL)"
inline constexpr int32_t kTimeUnitNameFramesAt25FpsPAL = 1748;
/// "frames at 30 fps"
inline constexpr int32_t kTimeUnitNameFramesAt30Fps = 1749;
/// "frames at 48 fps"
inline constexpr int32_t kTimeUnitNameFramesAt48Fps = 1750;
/// "frames at 50 fps"
inline constexpr int32_t kTimeUnitNameFramesAt50Fps = 1751;
/// "frames at 60 fps"
inline constexpr int32_t kTimeUnitNameFramesAt60Fps = 1752;
/// "frames at 23.976 fps (NTSC film)"
inline constexpr int32_t kTimeUnitNameFramesAt23976FpsNTSCFilm = 1755;
/// "frames at 29.97 fps (NTSC)"
inline constexpr int32_t kTimeUnitNameFramesAt2997FpsNTSC = 1756;
/// "frames at 29.97 fps drop-frame (NTSC)"
inline constexpr int32_t kTimeUnitNameFramesAt2997FpsDropFrameNTSC = 1757;
/// "frames at 59.94 fps (NTSC)"
inline constexpr int32_t kTimeUnitNameFramesAt5994FpsNTSC = 1758;
/// "frames at 59.94 fps drop-frame (NTSC)"
inline constexpr int32_t kTimeUnitNameFramesAt5994FpsDropFrameNTSC = 1759;

/// Every number above, in ascending order.
inline constexpr int32_t kAll[] = {
    kFileSystemMessageFormat,
    kDirectoryErrorFormat,
    kFileErrorFormat,
    kCannotReadTheTimeOfTheEntry,
    kCannotRemoveTheEntryPermissionDenied,
    kCannotRemoveTheEntryInputOutputError,
    kCannotRemoveTheDirectoryItDoesNot,
    kCannotRemoveTheDirectoryItIsNot,
    kCannotRemoveTheDirectory,
    kCannotRemoveTheFileItDoesNot,
    kCannotRemoveTheFile,
    kCannotRenameTheEntry,
    kCannotCreateTheDirectory,
    kCannotOpenTheFile,
    kCannotReadTheFile,
    kCannotWriteTheFile,
    kCannotCloseTheFile,
    kCannotCopyTheEntry,
    kCannotMoveTheEntry,
    kCannotChangeTheAttributesOfTheEntry,
    kUnknownFileSystemError,
    kCannotBuildTheErrorMessageOutOf,
    kCannotBuildTheErrorMessage,
    kCannotOpenAnImageNoFileName,
    kCannotOpenTheImageForReading,
    kCannotCreateTheImage,
    kTheImageConversionLibraryIsNotAvailable,
    kCannotConvertTheImageToItsTarget,
    kCannotConvertTheFileToAnIFF,
    kCannotIdentifyTheFormatOfTheImage,
    kCannotLoadTheImageConversionLibrary,
    kQUONLOCATIONIsNotSetNoImage,
    kThePlugInDirectoryDoesNotExist,
    kAResampledPixelHasNoSourcePixels,
    kCannotFlipAnEmptyImage,
    kUnitAbbreviationMm,
    kUnitAbbreviationCm,
    kUnitAbbreviationM,
    kUnitAbbreviationKm,
    kUnitAbbreviationIn,
    kUnitAbbreviationFt,
    kUnitAbbreviationYd,
    kUnitAbbreviationMi,
    kUnitAbbreviationRad,
    kUnitAbbreviationDeg,
    kUnitAbbreviationMin,
    kUnitAbbreviationSec,
    kUnitNameMillimetres,
    kUnitNameCentimetres,
    kUnitNameMetres,
    kUnitNameKilometres,
    kUnitNameInches,
    kUnitNameFeet,
    kUnitNameYards,
    kUnitNameMiles,
    kUnitNameRadians,
    kUnitNameDegrees,
    kUnitNameMinutesOfArc,
    kUnitNameSecondsOfArc,
    kTimeUnitNameHours,
    kTimeUnitNameMinutes,
    kTimeUnitNameSeconds,
    kTimeUnitNameMilliseconds,
    kTimeUnitNameFramesAt15Fps,
    kTimeUnitNameFramesAt24FpsFilm,
    kTimeUnitNameFramesAt25FpsPAL,
    kTimeUnitNameFramesAt30Fps,
    kTimeUnitNameFramesAt48Fps,
    kTimeUnitNameFramesAt50Fps,
    kTimeUnitNameFramesAt60Fps,
    kTimeUnitNameFramesAt23976FpsNTSCFilm,
    kTimeUnitNameFramesAt2997FpsNTSC,
    kTimeUnitNameFramesAt2997FpsDropFrameNTSC,
    kTimeUnitNameFramesAt5994FpsNTSC,
    kTimeUnitNameFramesAt5994FpsDropFrameNTSC,
};

} // namespace TmessageId
