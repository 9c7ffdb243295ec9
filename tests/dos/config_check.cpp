// Runs under DOS: the configuration block as the DOS build lays it out in
// its data, and the list counts read from it.
#include "console/attributes.h"
#include "installer/config.h"
#include "tests/dos/check_report.h"
#include "text/text.h"

using namespace dos_check;

extern "C" int main() {
    const auto* base = reinterpret_cast<const uint8_t*>(&InstallConfig);
    // The opening marker's text at 13h, the closing one's at 1D85h, and the
    // console's bytes right behind the block.
    Check("opening marker", TextEquals(TextView{base + 0x13, 8}, Lit("KESTRAL1")), 1);
    Check("closing marker", TextEquals(TextView{base + 0x1D85, 8}, Lit("KESTRAL2")), 1);
    Check("choice attribute behind the block", &ChoiceAttr == base + 7565, 1);
    Check("error restore attribute", ErrorRestoreAttr, 0x30);
    Check("archives", ConfigListCount(1), 3);
    Check("welcome lines", ConfigListCount(4), 7);
    Check("space needed", TextToLong(InstallConfig.SpaceNeeded), 530000);
    Check("restart flag", FlagOn(InstallConfig.AskRestart), 1);
    return Done();
}
