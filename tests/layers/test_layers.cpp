// The folders as layers, read from every #include of the tree: a folder
// includes its own headers and those of the folders below it, never one
// above; the units of one folder (a header with its source) never include
// each other round in a cycle. A new folder takes its place in kLayers.
// The checker is tried on small trees first, each with the fault it must
// name, then run on the project; the project's folder graph is printed.
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lowest first. The labelling model and the export formats sit where their
// folders will be.
const std::vector<std::string> kLayers = {"base",   "scan",   "samples", "classes", "labelling", "screen", "render",
                                          "nodes",  "select", "planar",  "panels",  "export",    "app"};
// Above every layer; nothing in a layer includes them. A folder's tests
// (tests/<layer>) see their layer and those below, the shared test support,
// and the generator of the sample scan (their data).
const std::vector<std::string> kTop = {"bench", "tests/support", "tests/fuzz", "tests/layers"};

using Tree = std::map<std::string, std::string>;  // path from the root -> text

// Returns the quoted paths as written, in order. Angle-bracket includes are passed over, and
// nothing is preprocessed, so an include inside an #if counts whatever its condition.
std::vector<std::string> includesOf(const std::string& text)
{
    // The raw string needs its own delimiter because the pattern contains a closing parenthesis
    // followed by a quote, which would end a plain one.
    static const std::regex directive(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, directive))
            out.push_back(m[1]);
    }
    return out;
}

// "tests/x/..." lies in tests/x, anything else in its first folder.
std::string folderOf(const std::string& path)
{
    // "nodes/Pick.h" gives "nodes" and "tests/scan/t.cpp" gives "tests/scan". A file at the root
    // gives "", which check passes over; a file directly in tests gives "tests", which has no
    // place and is reported.
    const std::size_t a = path.find('/');
    if (a == std::string::npos)
        return "";
    if (path.compare(0, a, "tests") == 0) {
        const std::size_t b = path.find('/', a + 1);
        return b == std::string::npos ? "tests" : path.substr(0, b);
    }
    return path.substr(0, a);
}

// Cuts the last extension, so nodes/Pick.h and nodes/Pick.cpp become the one unit nodes/Pick and
// an include between them is no edge in the cycle search.
std::string unitOf(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

struct Place {
    bool known = false;
    bool top = false;
    bool tests = false;  // tests/<layer>: that layer's tests
    // Index in kLayers, lowest first. It means something only when known is set and top is not; an
    // unknown or top folder leaves it at 0, which is also the index of base.
    std::size_t layer = 0;
};

Place placeOf(const std::string& folder)
{
    Place p;
    // Has to come before the "tests/" prefix is cut off: "tests/support" would otherwise be looked
    // up as "support" and found in no layer.
    if (std::find(kTop.begin(), kTop.end(), folder) != kTop.end()) {
        p.known = p.top = true;
        return p;
    }
    std::string name = folder;
    // "tests/scan" gets tests = true and the layer of scan, 1. A test folder named after no layer
    // keeps known = false.
    if (folder.compare(0, 6, "tests/") == 0) {
        name = folder.substr(6);
        p.tests = true;
    }
    const auto it = std::find(kLayers.begin(), kLayers.end(), name);
    if (it != kLayers.end()) {
        p.known = true;
        p.layer = static_cast<std::size_t>(it - kLayers.begin());
    }
    return p;
}

// Why `from` (a file of folder f) may not include `to` (of folder g), or "".
std::string forbidden(const std::string& f, const std::string& g)
{
    // Includes within one folder are settled here; only the cycle search in check restricts them.
    if (f == g)
        return "";
    // The caller must already know that f has a place, as check does: only g is tested for one
    // here.
    const Place pf = placeOf(f), pg = placeOf(g);
    if (!pg.known)
        return "folder " + g + " has no place in the layers";
    if (pf.top)
        return pg.tests && g != "tests/support" ? "a test folder's files are its own" : "";
    // Must come before the two tests below. The shared support is a top folder and would be
    // refused as lying above every layer, and samples is open even to the tests of the lower
    // layers base and scan.
    if (pf.tests && (g == "tests/support" || g == "samples"))
        return "";
    if (pg.top)
        return g + " lies above every layer";
    if (pg.tests)
        return "a test folder's files are its own";
    // A layer's tests may include that layer itself, hence <= here, where a layer's own files need
    // a strictly lower one. The substr(6) cuts "tests/" from the name shown.
    if (pf.tests)
        return pg.layer <= pf.layer ? "" : g + " lies above " + f.substr(6);
    return pg.layer < pf.layer ? "" : g + " lies above " + f;
}

struct Report {
    std::vector<std::string> problems;
    // A folder whose files include only their own folder has an entry with an empty set; one with
    // no include of a tree file has no entry at all. Forbidden includes are recorded as well.
    std::map<std::string, std::set<std::string>> folderGraph;  // folder -> folders it includes
};

// One cycle through the units of a strongly connected component, as
// "a -> b -> ... -> a", each step with the include that makes it.
std::string describeCycle(const std::vector<std::string>& component,
                          const std::map<std::string, std::map<std::string, std::string>>& edges)
{
    // Breadth-first search from the first unit, kept inside the component, so the cycle found is a
    // shortest one through that unit. The component must be strongly connected and have at least
    // two units; otherwise start is never reached again and cameFrom.at(start) throws.
    const std::set<std::string> in(component.begin(), component.end());
    const std::string& start = component.front();
    std::map<std::string, std::string> cameFrom;
    std::vector<std::string> queue = {start};
    // Goes by index because the queue grows while it is walked, which can invalidate iterators.
    for (std::size_t k = 0; k < queue.size(); ++k) {
        const auto e = edges.find(queue[k]);
        if (e == edges.end())
            continue;
        for (const auto& [next, why] : e->second) {
            // start is not entered in cameFrom beforehand, so coming back to it is not taken for a
            // repeat and closes the cycle.
            if (!in.count(next) || cameFrom.count(next))
                continue;
            cameFrom[next] = queue[k];
            if (next == start) {
                // The break leaves only the inner loop; emptying the queue ends the outer one.
                queue.clear();
                break;
            }
            queue.push_back(next);
        }
    }
    std::vector<std::string> path = {start};
    // Follows the predecessors back from start. For a -> b -> c -> a this collects a, c, b, then a
    // again, and the reversal below puts it in include order.
    for (std::string at = cameFrom.at(start); at != start; at = cameFrom.at(at))
        path.push_back(at);
    path.push_back(start);
    std::reverse(path.begin(), path.end());
    std::string out;
    // The text lists the includes themselves, joined by "; ", such as "render/a.h includes
    // render/b.h; render/b.h includes render/c.h", so each step names the files to look at.
    for (std::size_t k = 0; k + 1 < path.size(); ++k)
        out += (k ? "; " : "") + edges.at(path[k]).at(path[k + 1]);
    return out;
}

// Works in two passes. The first goes through the files in path order, reports folders and
// includes that break the layers, and collects the edges between units of the same folder. The
// second looks for cycles among those edges, so cycle problems come after all others.
Report check(const Tree& tree)
{
    Report r;
    // unit -> unit it includes -> the include that says so
    std::map<std::string, std::map<std::string, std::string>> edges;
    for (const auto& [path, text] : tree) {
        const std::string f = folderOf(path);
        if (f.empty())
            continue;
        if (!placeOf(f).known) {
            r.problems.push_back(path + ": folder " + f + " has no place in the layers");
            continue;
        }
        for (const std::string& inc : includesOf(text)) {
            if (!tree.count(inc))
                continue;  // not a file of the tree (generated, or the compiler's to report)
            const std::string g = folderOf(inc);
            // Creates the folder's entry even when the include stays inside it, so that the
            // printed graph still lists the folder.
            r.folderGraph[f];
            if (g != f)
                r.folderGraph[f].insert(g);
            const std::string why = forbidden(f, g);
            if (!why.empty())
                r.problems.push_back(path + " includes \"" + inc + "\": " + why);
            // Edges join units of one folder only; a cycle through several layers already contains
            // an include that goes up. emplace keeps the first include found between two units,
            // and that one is quoted in the cycle's description.
            if (g == f && unitOf(inc) != unitOf(path))
                edges[unitOf(path)].emplace(unitOf(inc), path + " includes " + inc);
        }
    }

    // Tarjan's strongly connected components over the units.
    std::map<std::string, int> index, low;
    // Holds the same units as stack, for a quick membership test; the two must be pushed and
    // popped together.
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    int counter = 0;
    // A std::function, so that the lambda can call itself. index numbers the units in the order
    // they are first reached; low is the smallest index known to be reachable from a unit through
    // units still on the stack.
    std::function<void(const std::string&)> visit = [&](const std::string& u) {
        index[u] = low[u] = counter++;
        stack.push_back(u);
        onStack.insert(u);
        const auto e = edges.find(u);
        if (e != edges.end()) {
            for (const auto& [v, why] : e->second) {
                if (!index.count(v)) {
                    // low[v] is final only after this call returns, so the minimum has to be taken
                    // after it.
                    visit(v);
                    low[u] = std::min(low[u], low[v]);
                } else if (onStack.count(v)) {
                    // A unit that was visited but is off the stack belongs to a finished component
                    // and must not lower low[u], or separate components would run together.
                    low[u] = std::min(low[u], index[v]);
                }
            }
        }
        // Only the first unit reached of a component keeps low equal to index. For a -> b -> c ->
        // a the indices are 0, 1, 2; c sees a on the stack, low becomes 0 for all three, and only
        // a goes on to collect the component.
        if (low[u] != index[u])
            return;
        std::vector<std::string> component;
        std::string v;
        // Everything from the top of the stack down to u forms the component, u included.
        do {
            v = stack.back();
            stack.pop_back();
            onStack.erase(v);
            component.push_back(v);
        } while (v != u);
        // A unit alone is no cycle, since includes within a unit never become edges. Sorting makes
        // the described cycle start at the alphabetically first unit, whatever order the search
        // took.
        if (component.size() > 1) {
            std::sort(component.begin(), component.end());
            r.problems.push_back("cycle in " + folderOf(u) + ": " + describeCycle(component, edges));
        }
    };
    // Starting from units with outgoing edges is enough: one without any cannot lie on a cycle.
    for (const auto& [u, out] : edges)
        if (!index.count(u))
            visit(u);
    return r;
}

// The comparison is case-sensitive. Files with other extensions stay out of the tree, so check
// also passes over includes that name them.
bool isSource(const fs::path& p)
{
    const std::string e = p.extension().string();
    return e == ".h" || e == ".hpp" || e == ".cpp" || e == ".cc" || e == ".cxx";
}

// Every C++ file of the tree; build trees (a CMakeCache.txt inside) and
// hidden folders are not the tree.
Tree readTree(const std::string& root)
{
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_directory()) {
            // Must be called before the iterator advances, as it cancels the descent into the
            // current entry. The root itself is not an entry, so a CMakeCache.txt directly in it
            // does not exclude the tree.
            if (p.filename().string().rfind('.', 0) == 0 || fs::exists(p / "CMakeCache.txt"))
                it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !isSource(p))
            continue;
        std::ifstream in(p, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // generic_string writes forward slashes on every platform; the keys have to match the
        // paths in the #include lines, and folderOf splits at '/'.
        tree[fs::relative(p, root).generic_string()] = text.str();
    }
    return tree;
}

// One single problem has to contain all the words, in any order; words spread over several
// problems do not count.
bool mentions(const std::vector<std::string>& problems, const std::vector<std::string>& words)
{
    for (const std::string& p : problems) {
        bool all = true;
        for (const std::string& w : words)
            all = all && p.find(w) != std::string::npos;
        if (all)
            return true;
    }
    return false;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += "  " + l + "\n";
    return out;
}

TEST(Layers, TheCheckerNamesEachFault)
{
    struct Case {
        const char* name;
        Tree tree;
        std::vector<std::vector<std::string>> expected;  // words of each problem that must be reported
    };
    // The included headers are listed even when empty, because check ignores an include whose
    // target is not in the tree and the fault would go unreported.
    const std::vector<Case> cases = {
        {"includes going down only",
         {{"base/a.h", ""},
          {"base/a.cpp", "#include \"base/a.h\"\n"},
          {"scan/b.cpp", "#include \"base/a.h\"\n#include <vector>\n"},
          {"app/c.cpp", "  #  include \"scan/b.h\"\n#include \"render/d.h\"\n"},
          {"tests/scan/t.cpp", "#include \"scan/b.h\"\n#include \"tests/support/s.h\"\n#include \"base/a.h\"\n"},
          {"tests/support/s.h", "#include \"app/c.h\"\n"},
          {"bench/x.cpp", "#include \"app/c.h\"\n#include \"tests/support/s.h\"\n"},
          {"app/c.h", ""},
          {"scan/b.h", ""},
          {"render/d.h", ""}},
         {}},
        {"a folder including a higher one",
         {{"base/a.cpp", "#include \"scan/b.h\"\n"}, {"scan/b.h", ""}},
         {{"base/a.cpp", "scan/b.h", "scan lies above base"}}},
        {"a layer including a top folder or a test",
         {{"render/a.cpp", "#include \"bench/b.h\"\n#include \"tests/support/s.h\"\n"},
          {"bench/b.h", ""},
          {"tests/support/s.h", ""}},
         {{"render/a.cpp", "bench/b.h"}, {"render/a.cpp", "tests/support/s.h"}}},
        {"a folder's tests including a higher folder or another folder's tests",
         {{"tests/screen/t.cpp", "#include \"nodes/n.h\"\n#include \"tests/nodes/f.h\"\n#include \"screen/s.h\"\n"},
          {"nodes/n.h", ""},
          {"screen/s.h", ""},
          {"tests/nodes/f.h", ""}},
         {{"tests/screen/t.cpp", "nodes/n.h", "nodes lies above screen"}, {"tests/screen/t.cpp", "tests/nodes/f.h"}}},
        {"a folder with no place",
         {{"widgets/w.cpp", ""}},
         {{"widgets/w.cpp", "folder widgets has no place"}}},
        {"two units including each other",
         {{"nodes/Pick.h", ""},
          {"nodes/Pick.cpp", "#include \"nodes/Pick.h\"\n#include \"nodes/Set.h\"\n"},
          {"nodes/Set.h", ""},
          {"nodes/Set.cpp", "#include \"nodes/Set.h\"\n#include \"nodes/Pick.h\"\n"}},
         {{"cycle in nodes", "nodes/Pick.cpp includes nodes/Set.h", "nodes/Set.cpp includes nodes/Pick.h"}}},
        {"a cycle through three units, beside a chain that is none",
         {{"render/a.h", "#include \"render/b.h\"\n"},
          {"render/b.h", "#include \"render/c.h\"\n"},
          {"render/c.cpp", "#include \"render/a.h\"\n"},
          {"render/c.h", ""},
          {"screen/x.h", "#include \"screen/y.h\"\n"},
          {"screen/y.h", "#include \"screen/z.h\"\n"},
          {"screen/z.h", ""}},
         {{"cycle in render", "render/a.h includes render/b.h", "render/b.h includes render/c.h",
           "render/c.cpp includes render/a.h"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Report r = check(c.tree);
        // The count shows problems that no entry expects, which the search for words below would
        // not notice.
        EXPECT_EQ(r.problems.size(), c.expected.size()) << joined(r.problems);
        for (const auto& words : c.expected)
            EXPECT_TRUE(mentions(r.problems, words)) << "expected a problem naming " << joined(words) << "got\n"
                                                     << joined(r.problems);
    }
}

TEST(Layers, TheTreeKeepsItsLayers)
{
    const std::string root = testsupport::sourceDir();
    // Stops before readTree, whose directory iterator throws when the root does not exist.
    ASSERT_TRUE(fs::exists(fs::path(root) / "base" / "parallel.h")) << "no project tree at " << root;
    const Tree tree = readTree(root);
    std::set<std::string> folders;
    for (const auto& [path, text] : tree)
        folders.insert(folderOf(path));
    // An empty tree has no problems and would pass the check below, so files must have been read
    // from these folders first.
    for (const char* f : {"base", "scan", "classes", "screen", "render", "nodes", "select", "planar", "panels", "app"})
        EXPECT_TRUE(folders.count(f)) << "no files read in " << f;

    const Report r = check(tree);
    EXPECT_TRUE(r.problems.empty()) << "the layers, lowest first, are in kLayers of this test:\n" << joined(r.problems);

    std::printf("Folders and the folders they include, lowest first:\n");
    auto print = [&](const std::string& f) {
        const auto it = r.folderGraph.find(f);
        // Folders without an entry in the graph are left out of the printout.
        if (it == r.folderGraph.end())
            return;
        std::string line = "  " + f + " ->";
        for (const std::string& g : it->second)
            line += " " + g;
        std::printf("%s\n", line.c_str());
    };
    for (const std::string& f : kLayers)
        print(f);
    for (const std::string& f : kTop)
        print(f);
    for (const std::string& f : kLayers)
        print("tests/" + f);
}

}  // namespace
