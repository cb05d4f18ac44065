// The destination folder: its default, the "-path" argument and the picker.
#include "installer/destination.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

#include "Files/folder_list.h"
#include "GenH/hl_report.h"
#include "GenH/hl_string.h"
#include "GenH/hl_types.h"
#include "OOPS_cpp/http.h"
#include "installer/sub_wins.h"

// Ten passes, each replacing path with the folder get_path_with_path gives for it; "Zudezud/" is
// appended directly, so the last folder is expected to end in '/'.
std::string default_dest_path(const std::string& home)
{
    std::string path = home;
    for (int i = 0; i < 10; ++i) {
        std::string folder;
        get_path_with_path(folder, path);
        path = folder;
    }
    return path + "Zudezud" + "/";
}

int path_is_to_a_sim()
{
    static const char* const marks[4] = {"Airfoils", "Instructions", "Output", "Resources"};
    std::vector<std::string> names;
    std::vector<int> kinds;
    // Only folders count: for each of the four marks, some folder's name must contain it anywhere,
    // so "OldOutput" also satisfies "Output".
    int n = opensave_getitems(dest_dir_path, kListAll, names, kinds);
    int found[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        if (kinds[i] != kItemFolder) continue;
        for (int m = 0; m < 4; ++m)
            if (names[i].find(marks[m]) != std::string::npos) found[m] = 1;
    }
    return found[0] && found[1] && found[2] && found[3];
}

// folder, relative, joined to the working folder without its "." and empty
// components; as it is when the working folder cannot be named.
static std::string from_working_folder(const std::string& folder)
{
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return folder;
    std::string out = cwd;
    // The bound is <= so the part after the last '/' is still taken. Example: cwd "/home/u" and
    // folder "./a//b/" give parts ".", "a", "", "b" and "", so the result is "/home/u/a/b".
    for (std::string::size_type at = 0; at <= folder.size();) {
        std::string::size_type end = folder.find('/', at);
        if (end == std::string::npos) end = folder.size();
        const std::string part = folder.substr(at, end - at);
        if (!part.empty() && part != ".") {
            // This check keeps a cwd of "/" from gaining a second slash.
            if (out.back() != '/') out += '/';
            out += part;
        }
        at = end + 1;
    }
    return out;
}

std::string dest_folder_refusal(const std::string& folder)
{
    for (char c : folder) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Only bytes below 0x20 and 0x7f are refused; bytes of 0x80 and above, as in UTF-8 names,
        // pass.
        if (u >= 0x20 && u != 0x7f) continue;
        return "the folder \"" + http_visible(folder) + "\" holds a control character (" +
               http_visible(std::string(1, c)) + "), which no destination may hold";
    }
    return "";
}

std::string as_dest_folder(const std::string& folder)
{
    if (folder.empty()) return folder;
    const std::string absolute = folder[0] == '/' ? folder : from_working_folder(folder);
    // The trailing '/' is added here, after from_working_folder drops it: "/opt/x" becomes
    // "/opt/x/".
    return absolute.back() == '/' ? absolute : absolute + '/';
}

int pick_dest_path()
{
    std::string chosen = dest_dir_path;
    // chosen starts as the current destination; on cancel, dest_dir_path is left as it was.
    if (!engine_windows.pick_folder(dest_dir_path, chosen)) return 0;
    const std::string why = dest_folder_refusal(chosen);
    if (!why.empty()) {
        __VOVARU_alert(kWinMain, "This folder cannot be the destination.", "Because " + why + ".",
                       "Choose another folder, or rename this one.", "", t_alert, "destination",
                       __LINE__);
        return 0;
    }
    dest_dir_path = as_dest_folder(chosen);
    // A picked folder that does not hold the four marks gets a "Zudezud/" subfolder instead.
    if (!path_is_to_a_sim()) dest_dir_path += std::string("Zudezud") + "/";
    log_destination("the folder picker");
    return 1;
}

void log_destination(const char* source)
{
    xer << "Destination folder: " << dest_dir_path << " (" << source << ")\n" << std::flush;
}

int take_path_argument(int argc, char** argv)
{
    // "-path" counts only as the first argument; otherwise nothing is taken.
    if (argc < 3 || strcmp(argv[1], "-path") != 0) return 0;
    if (!dest_folder_refusal(argv[2]).empty()) return 0; // start-up has said why
    dest_dir_path = as_dest_folder(argv[2]);
    return 1;
}
