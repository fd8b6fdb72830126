// The device's data folder and the path of its optional features file.
#pragma once

#include <string>

// Free functions, thread-safe, nothing thrown. A data folder path ends with a separator; an empty path means
// that no folder is known (the product's data folder could not be read), and then no file is looked up.
namespace qx {

// "features.xml".
std::string GetFeaturesFileName();
// `customDirectory` when it is not empty, else the product's common data folder; "/" appended unless the text
// already ends with '/' or '\\'. Empty when no folder is known.
std::string MakeDataDirectoryPath(const std::string& customDirectory);
// The data folder path followed by "features.xml" when the folder path has at most 243 characters (so that the
// whole path fits 255); a longer folder path is returned alone, which opens as no file. Empty when no folder is
// known.
std::string MakeFeaturesFilePath(const std::string& customDirectory);

} // namespace qx
