#pragma once

#include <string>

// File attributes the designer's files may need on some platforms.
class FileManagement
{
public:
    // Keeps the file out of the device's backups where the platform has such
    // a mark; this desktop has none, so nothing is done and the answer is
    // true.
    static bool addSkipBackupAttributeToItemAtPath(std::string path);
};
