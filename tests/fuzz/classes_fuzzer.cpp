// The classes file reader on any text: records read, or a malformed one
// reported, never a crash; the catalogue's lists stay parallel and its
// lookups find what was read. The text is read whole and, the way the window
// and the export read the file, as it goes: both read alike.
#include "classes/classify.h"
#include "scan/memfile.h"
#include "tests/fuzz/fuzzfiles.h"

#include <algorithm>
#include <cstdint>
#include <string>

using fuzzfiles::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    classify classes;
    std::string error;
    const bool ok = classes.readClasses(text, "fuzz", error);
    check(ok == error.empty(), "a failed read says why, a good one says nothing");
    {
        ptxtext::memory_file file("fuzz", data, size);
        classify read;
        std::string fileError;
        const bool fileOk = read.readClassesFile("fuzz", fileError);
        check(fileOk == ok && read.names == classes.names && read.colors == classes.colors &&
                  read.ids == classes.ids,
              "the file read as it goes holds what the text read whole holds");
        check(fileError == error, "and says the same about it");
    }
    const std::size_t n = classes.names.size();
    check(classes.colors.size() == n && classes.ids.size() == n, "the lists are parallel");
    // Lookups answer with the first match; each class is found at or before itself.
    const int some = std::min(classes.size(), 64);
    for (int i = 0; i < some; ++i) {
        check(!classes.names[i].empty(), "a name is never empty");
        const int byName = classes.getIdxByName(classes.names[i]);
        check(byName >= 0 && byName <= i && classes.names[byName] == classes.names[i], "name lookup");
        const int byId = classes.getIdxById(classes.ids[i]);
        check(byId >= 0 && byId <= i && classes.ids[byId] == classes.ids[i], "id lookup");
        check(classes.getIdByIdx(i) == classes.ids[i], "id by index");
    }
    return 0;
}
