// What DOS tells a program about itself on the virtual PC: the version,
// the program's own name and the environment.
#include <cctype>
#include <string>

#include "platform/host/counted_bytes.h"
#include "platform/host/vpc/machine.h"
#include "platform/platform.h"

uint16_t DosVersion() {
    const MachineSettings& s = TheMachine().Settings();
    return static_cast<uint16_t>(s.DosMajor | (s.DosMinor << 8));
}

void DosProgramName(uint8_t* out, uint8_t capacity) {
    ToCounted(TheMachine().Settings().ProgramPath, out, capacity);
}

void DosGetEnv(const uint8_t* name, uint8_t nameLength, uint8_t* out, uint8_t capacity) {
    std::string key = FromBytes(name, nameLength);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto& env = TheMachine().Settings().Environment;
    auto it = env.find(key);
    ToCounted(it == env.end() ? std::string() : it->second, out, capacity);
}
