#pragma once

#include <string>

// The posting service's base address: an absolute http(s) URL ending with
// "/", to which the endpoint names are appended.
extern std::string g_sAPIPath;
// The companion app's page; null when no link is set.
extern const char* g_pVitrelURL;

// The designer's addresses of outside services, read once at start-up
// (before the scene is built) from settings.plist beside the preferences
// file, then from the environment, which wins:
//   key "APIPath"   / TOLVARUN_API_PATH   the posting service's base address
//   key "VitrelURL" / TOLVARUN_VITREL_URL the companion app's page ("" = none)
//   key "MakerURL"  / TOLVARUN_MAKER_URL  the maker's page
// A value that is not an absolute http(s) URL is refused with a log line
// and the previous one (in the end the built-in default) stays.
class AppSettings
{
public:
    static constexpr const char* kFileName = "settings.plist";
    static constexpr const char* kAPIPathKey = "APIPath";
    static constexpr const char* kVitrelURLKey = "VitrelURL";
    static constexpr const char* kMakerURLKey = "MakerURL";
    static constexpr const char* kAPIPathVariable = "TOLVARUN_API_PATH";
    static constexpr const char* kVitrelURLVariable = "TOLVARUN_VITREL_URL";
    static constexpr const char* kMakerURLVariable = "TOLVARUN_MAKER_URL";

    // Placeholders under the reserved .example domain: the real service's
    // addresses belong in settings.plist.
    static constexpr const char* kDefaultAPIPath = "https://vitrel.example/api/";
    static constexpr const char* kDefaultVitrelURL = "https://vitrel.example/app";
    static constexpr const char* kDefaultMakerURL = "https://qo.example/";

    // Sets every setting from its default, the file and the environment, in
    // that order, and fills g_sAPIPath and g_pVitrelURL. Logs one line when
    // the posting service's address is still the placeholder.
    static void load();

    // settings.plist in the folder of the preferences file.
    static std::string getFilePath();

    static const std::string& getAPIPath();
    // Null when no link is set.
    static const char* getVitrelURL();
    static const std::string& getMakerURL();

    // Whether the text is an absolute http or https URL with a host.
    static bool isWebURL(const std::string& text);
    // The base address for the text: a web URL without query or fragment,
    // with "/" appended when it does not end with one; empty otherwise.
    static std::string normaliseAPIPath(const std::string& text);
};
