// Runs under DOS: the text utilities, compiled as the DOS build compiles
// the core, checked against the answers they give on the host. Each check
// prints a line; the host test reads them.
#include "tests/dos/check_report.h"
#include "text/text.h"

using namespace dos_check;

extern "C" int main() {
    Check("TextToLong", LongToText(TextToLong(Lit(" 1 000 ")), 1), Lit("1000"));
    Check("TextToLong hex", LongToText(TextToLong(Lit("$FFFFFFFF")), 1), Lit("-1"));
    Check("TextToLong overflow", LongToText(TextToLong(Lit("2147483648")), 1), Lit("0"));
    Check("LongToText", LongToText(530000, 7), Lit(" 530000"));
    Check("LongToText negative", LongToText(-2147483647, 1), Lit("-2147483647"));
    Check("RealToText", RealToText(1234.567, 8, 2), Lit(" 1234.57"));
    Check("RealToText negative", RealToText(-0.25, 6, 2), Lit(" -0.25"));
    Check("TextToReal", RealToText(TextToReal(Lit("-.5e1")), 1, 3), Lit("-5.000"));
    // The doubles in integer routines, as the host's coprocessor answers.
    Check("RealToText third", RealToText(TextToReal(Lit("1")) / 3, 0, 12), Lit("0.333333333333"));
    Check("RealToText half up", RealToText(0.125, 0, 2), Lit("0.13"));
    Check("RealToText carry", RealToText(-9.999, 7, 2), Lit(" -10.00"));
    Check("TextToReal digits", RealToText(TextToReal(Lit("99999999999.99")), 0, 2),
          Lit("99999999999.99"));
    Check("TextToReal exponent", RealToText(TextToReal(Lit("2.5e-2")), 0, 3), Lit("0.025"));
    Check("TextToReal large", RealToText(TextToReal(Lit("1e22")), 0, 0),
          Lit("10000000000000000000000"));
    Check("UpperText", UpperText(Lit("c:\\zk \x82\x84\x83")),
          Lit("C:\\ZK \x90\x8E"
              "A"));
    Check("CenterText", CenterText(Lit("ab"), 5), Lit(" ab  "));
    Check("StripBlanks", StripBlanks(Lit(" a b ")), Lit("ab"));
    return Done();
}
