// The benchmarks' memory figures: a field of /proc/self/status.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// The field's value in kilobytes ("VmRSS:", "VmHWM:"); -1 when it is not there.
inline long status_kb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}
