/*
 * Answers true for whatever path it gets, touching no file.
 */
#include "other/FileManagement.h"

bool FileManagement::addSkipBackupAttributeToItemAtPath(std::string /*path*/)
{
    return true;
}
