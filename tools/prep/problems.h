// What is wrong with a description, each fault with the place in the file
// and the field it concerns, reported all together so one run of check
// shows every fault.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestral::prep {

struct Problem {
    uint32_t Line = 0, Column = 0;  // 0: the file as a whole
    std::string Field;              // empty when no field is concerned
    std::string Message;
};

class Problems {
  public:
    void Add(uint32_t line, uint32_t column, std::string field, std::string message);
    // A warning: the description is valid, but likely not meant.
    void Warn(uint32_t line, std::string field, std::string message);
    bool Empty() const { return list_.empty(); }
    size_t WarningCount() const { return warnings_.size(); }
    const std::vector<Problem>& List() const { return list_; }

    // "FILE:LINE:COLUMN: FIELD: MESSAGE", one a line, in the order of the
    // file.
    std::string Report(std::string_view file) const;
    // "FILE:LINE: FIELD: warning: MESSAGE", one a line, in the order of the
    // file; without the line for a key the description left out.
    std::string WarningReport(std::string_view file) const;

  private:
    std::vector<Problem> list_, warnings_;
};

}  // namespace kestral::prep
