// A refusal that ends a command: a file that cannot be read or written, an
// executable without exactly one block. Its message names the file.
#pragma once

#include <stdexcept>

namespace kestral::prep {

class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestral::prep
