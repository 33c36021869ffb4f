/*
 * Holds three service addresses in file-level variables and settles them in layers: built-in
 * defaults, then the property list, then the environment. Both sources walk one table that pairs a
 * key and a variable with the function that checks and stores the value, so a refused value leaves
 * the earlier layer's in place. The getters only return what is stored, so load() has to run
 * before they reflect the file or the environment.
 */
#include "other/AppSettings.h"

#include <cstdlib>

#include "base/Log.h"
#include "platform/linux/DefaultsStore.h"
#include "platform/linux/PropertyList.h"

std::string g_sAPIPath = AppSettings::kDefaultAPIPath;
const char* g_pVitrelURL = AppSettings::kDefaultVitrelURL;

namespace {

// g_pVitrelURL points into this string while a link is set.
std::string s_vitrelURL = AppSettings::kDefaultVitrelURL;
// False after an empty value; s_vitrelURL then keeps its old text, which is not handed out.
bool s_hasVitrelURL = true;
std::string s_makerURL = AppSettings::kDefaultMakerURL;

// Where a value came from, for the log line that refuses it.
struct Source
{
    const char* kind;
    std::string name;
};

void applyAPIPath(const std::string& text, const Source& source)
{
    const std::string path = AppSettings::normaliseAPIPath(text);
    if (path.empty())
    {
        kiln::log("AppSettings: %s %s: \"%s\" is no absolute http(s) URL; keeping %s", source.kind,
                  source.name.c_str(), text.c_str(), g_sAPIPath.c_str());
        return;
    }
    g_sAPIPath = path;
}

// Empty text is a valid answer here, unlike for the other two addresses: it removes the link. A
// later valid URL brings it back, while a refused one leaves it removed.
void applyVitrelURL(const std::string& text, const Source& source)
{
    if (text.empty())
    {
        s_hasVitrelURL = false;
        return;
    }
    if (!AppSettings::isWebURL(text))
    {
        kiln::log("AppSettings: %s %s: \"%s\" is no absolute http(s) URL; keeping the previous link", source.kind,
                  source.name.c_str(), text.c_str());
        return;
    }
    s_vitrelURL = text;
    s_hasVitrelURL = true;
}

void applyMakerURL(const std::string& text, const Source& source)
{
    if (!AppSettings::isWebURL(text))
    {
        kiln::log("AppSettings: %s %s: \"%s\" is no absolute http(s) URL; keeping %s", source.kind,
                  source.name.c_str(), text.c_str(), s_makerURL.c_str());
        return;
    }
    s_makerURL = text;
}

using Apply = void (*)(const std::string&, const Source&);

struct Setting
{
    const char* key;
    const char* variable;
    Apply apply;
};

// load() resets the defaults by hand, so a new row here needs a reset there too.
const Setting kSettings[] = {
    {AppSettings::kAPIPathKey, AppSettings::kAPIPathVariable, applyAPIPath},
    {AppSettings::kVitrelURLKey, AppSettings::kVitrelURLVariable, applyVitrelURL},
    {AppSettings::kMakerURLKey, AppSettings::kMakerURLVariable, applyMakerURL},
};

void applyFile(const std::string& path)
{
    kiln::PropertyListObject root;
    // An unreadable file leaves the defaults standing.
    if (!kiln::PropertyList::readFile(path, &root))
        return;
    if (root.kind != kiln::PropertyListObject::Kind::Dictionary)
    {
        kiln::log("AppSettings: %s holds no dictionary; using the defaults", path.c_str());
        return;
    }
    for (const Setting& setting : kSettings)
    {
        const kiln::PropertyListObject* value = root.find(setting.key);
        if (!value)
            continue;
        const std::string where = path + " key " + setting.key;
        // A value of the wrong kind costs only its own key; the loop goes on to the others.
        if (value->kind != kiln::PropertyListObject::Kind::String)
        {
            kiln::log("AppSettings: file %s is no string; ignored", where.c_str());
            continue;
        }
        setting.apply(value->text, Source{"file", where});
    }
}

void applyEnvironment()
{
    for (const Setting& setting : kSettings)
    {
        // A variable set to "" is not null and is still applied, so it can remove a link that the
        // file set.
        if (const char* value = std::getenv(setting.variable))
            setting.apply(value, Source{"variable", setting.variable});
    }
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

} // namespace

void AppSettings::load()
{
    // Starting from the defaults keeps a repeated call from inheriting values of the previous one.
    g_sAPIPath = kDefaultAPIPath;
    s_vitrelURL = kDefaultVitrelURL;
    s_hasVitrelURL = true;
    s_makerURL = kDefaultMakerURL;

    applyFile(getFilePath());
    applyEnvironment();

    // Assigning to s_vitrelURL can move its buffer, so the pointer is taken only after both
    // sources are applied.
    g_pVitrelURL = s_hasVitrelURL ? s_vitrelURL.c_str() : nullptr;
    if (g_sAPIPath == kDefaultAPIPath)
        kiln::log("AppSettings: the posting service's address is the placeholder %s; set %s in %s", kDefaultAPIPath,
                  kAPIPathKey, getFilePath().c_str());
}

std::string AppSettings::getFilePath()
{
    const std::string preferences = kiln::DefaultsStore::getFilePath();
    const size_t slash = preferences.rfind('/');
    // The slash stays in the folder: "/a/b/prefs" gives "/a/b/". Without a slash the folder is
    // empty and the bare file name is returned.
    const std::string folder = slash == std::string::npos ? std::string() : preferences.substr(0, slash + 1);
    return folder + kFileName;
}

const std::string& AppSettings::getAPIPath()
{
    return g_sAPIPath;
}

const char* AppSettings::getVitrelURL()
{
    return g_pVitrelURL;
}

const std::string& AppSettings::getMakerURL()
{
    return s_makerURL;
}

bool AppSettings::isWebURL(const std::string& text)
{
    size_t hostStart = 0;
    if (startsWith(text, "https://"))
        hostStart = 8;
    else if (startsWith(text, "http://"))
        hostStart = 7;
    else
        return false;
    const size_t hostEnd = text.find_first_of("/?#", hostStart);
    const size_t hostLength = (hostEnd == std::string::npos ? text.size() : hostEnd) - hostStart;
    if (hostLength == 0)
        return false;
    // Spaces and control characters make no URL; a browser or an HTTP
    // request line would read them differently from what was meant.
    for (unsigned char c : text)
    {
        // The byte is unsigned so that UTF-8 bytes from 0x80 up do not turn negative and count as
        // control characters.
        if (c <= ' ' || c == 0x7f)
            return false;
    }
    return true;
}

std::string AppSettings::normaliseAPIPath(const std::string& text)
{
    // Endpoint names cannot follow a query or a fragment.
    if (!isWebURL(text) || text.find_first_of("?#") != std::string::npos)
        return std::string();
    // back() needs a non-empty text, which isWebURL() has already ensured.
    return text.back() == '/' ? text : text + "/";
}
