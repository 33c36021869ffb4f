#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/linux/PropertyList.h"

namespace kiln {

// The per-user typed defaults behind the preferences store: one XML property
// list, by default $XDG_CONFIG_HOME/tolvarun/defaults.plist. Values live in
// memory; synchronize writes pending changes atomically, and so do
// destroyInstance and the end of the process. A file that does not read as
// a dictionary property list (corrupt, truncated, empty) is kept as
// <file>.unreadable (.unreadable-1, -2, ... when that name is taken) and the
// store starts empty.
//
// Stored kinds and what the lookups make of them:
// - numbers (bool, int, float, double) answer every number lookup (a bool
//   is 1 or 0; reals are truncated toward zero for int) and the string
//   lookup with their decimal text ("1"/"0" for a bool);
// - strings answer the string lookup, and the number lookups when they
//   start with a number ("true"/"yes" count as 1 for bool);
// - data answers only the data lookup.
// A lookup that finds nothing usable returns false and leaves `value` alone.
class DefaultsStore
{
public:
    static DefaultsStore* getInstance();
    // Writes pending changes and deletes the instance; the next getInstance
    // reads the file again.
    static void destroyInstance();
    // Moves the store's file (tests point it at a scratch path). The current
    // instance is written and destroyed first; an empty path goes back to the
    // default location.
    static void setFilePath(const std::string& path);
    static std::string getFilePath();

    bool lookupBool(const std::string& key, bool* value) const;
    bool lookupInteger(const std::string& key, int* value) const;
    bool lookupFloat(const std::string& key, float* value) const;
    bool lookupDouble(const std::string& key, double* value) const;
    bool lookupString(const std::string& key, std::string* value) const;
    bool lookupData(const std::string& key, std::vector<unsigned char>* value) const;
    bool hasKey(const std::string& key) const;

    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, int value);
    void setFloat(const std::string& key, float value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void setData(const std::string& key, const unsigned char* bytes, size_t size);
    void removeKey(const std::string& key);

    // Writes the pending changes now; true when nothing was pending or the
    // file was written.
    bool synchronize();

private:
    explicit DefaultsStore(std::string filePath);
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    void load();
    void store(const std::string& key, PropertyListObject value);
    const PropertyListObject* find(const std::string& key) const;
    // The number stored under the key: integers (and bools) exactly in
    // `integer`, every number in `real`.
    bool lookupNumber(const std::string& key, double* real, long long* integer, bool* isInteger) const;

    std::string _filePath;
    std::map<std::string, PropertyListObject> _values;
    bool _dirty = false;
};

} // namespace kiln
