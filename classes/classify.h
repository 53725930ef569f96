// The class catalogue: name, display colour and numeric id of every class a
// point can be labelled with. A class index is a position in the catalogue
// (what the scene and panels use); a class id is the number from the classes
// file (what label files hold).
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace ptxtext {
class source;
}

class classify {
public:
    using rgb_t = std::array<unsigned char, 3>;

    // Parallel lists, one entry per class index.
    std::vector<std::string> names;
    std::vector<rgb_t> colors;
    std::vector<int> ids;

    classify() = default;
    explicit classify(const std::string& path);

    // Ends the program with status -1 when the file cannot be opened or holds
    // a malformed record. The file is read as it goes (a pipe too); a token
    // longer than 64 KB is a malformed record.
    void loadClasses(const std::string& path);
    void loadClasses(FILE* in);
    void loadClassesFromString(const std::string& text);
    // Reads the records of text as loadClasses does, without ending the
    // program: false at a malformed record (error says which, naming
    // source); the classes before it are kept.
    bool readClasses(const std::string& text, const std::string& source, std::string& error);
    // Reads the classes file at path as loadClasses does (as it goes),
    // without ending the program: false when it cannot be opened or read
    // ("cannot read classes file PATH: REASON") or at a malformed record.
    bool readClassesFile(const std::string& path, std::string& error);

    void addClass(const std::string& name, const unsigned char* rgb, int id);
    void addClass(const char* name, const unsigned char* rgb, int id);
    void addClass(const char* name, unsigned char red, unsigned char green, unsigned char blue, int id);

    // Index lookups; idx must be a valid class index (only getIdByIdx checks).
    std::string getNameByIdx(int idx) const;
    void getColorByIdx(int idx, unsigned char& red, unsigned char& green, unsigned char& blue) const;
    void getColorByIdx(int idx, float* rgb) const;
    void getClassByIdx(int idx, std::string& name, unsigned char& red, unsigned char& green,
                       unsigned char& blue) const;
    void getClassByIdx(int idx, std::string& name, float& red, float& green, float& blue) const;
    int getIdByIdx(int idx) const;

    int getIdxByName(const std::string& name) const;
    int getIdByName(const std::string& name) const;
    void getColorByName(const std::string& name, unsigned char* rgb) const;
    void getColorByName(const std::string& name, float* rgb) const;

    int getIdxById(int id) const;

    int size() const { return static_cast<int>(names.size()); }

private:
    void parse(const std::string& text, const std::string& source);
    template <class Tokens> bool readRecords(Tokens& tokens, const std::string& source, std::string& error);
    bool readOpened(ptxtext::source& in, const std::string& path, std::string& error);
    // What a label file cannot keep of the class at idx, on standard error.
    void warnAboutLabelFiles(int idx) const;
};
