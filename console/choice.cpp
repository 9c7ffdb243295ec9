/*
 * Asks questions in boxes on the text screen and returns the picked entry. A yes/no question draws
 * its box, leaves the cursor at the right edge and hands over to the list chooser, which places
 * its own box relative to that cursor. Lists come as two parallel strings, labels to show and keys
 * to return, split by fixed-width arithmetic. Each box is cleared in the caller's restore
 * attribute.
 */
#include "console/choice.h"

#include "console/attributes.h"
#include "console/input.h"
#include "console/screen.h"
#include "platform/platform.h"
#include "text/text.h"

namespace {

constexpr uint8_t kHighlightAttr = 0x0F;
// Beyond this a list would not fit beside its cursor; longer lists are
// never passed.
constexpr uint8_t kMostItems = 23;

// The width of a list's items: the length of its first item.
uint8_t ItemWidth(TextView list) {
    // The position counts from 1, so a bar at 4 in "Yes|No " gives width 3; without a bar the
    // whole list is one item.
    uint8_t bar = CharPos(list, '|');
    return bar == 0 ? list.Length : static_cast<uint8_t>(bar - 1);
}

// Item k (from 1), padded with blanks to the width.
Text255 Item(TextView list, uint8_t width, uint8_t k) {
    Text255 item;
    item.Clear();
    // Offsets count from 0 and skip one separator per item: with width 3, item 2 starts at 4.
    uint16_t start = static_cast<uint16_t>((k - 1) * (width + 1));
    for (uint8_t i = 0; i < width; ++i) {
        uint16_t at = static_cast<uint16_t>(start + i);
        item += at < list.Length ? list[static_cast<uint8_t>(at)] : static_cast<uint8_t>(' ');
    }
    return item;
}

// The first character of an item that is not a blank; 0 when none is.
uint8_t FirstNonBlank(const Text255& item) {
    for (uint16_t i = 1; i <= item.Length(); ++i)
        if (item.At(static_cast<uint8_t>(i)) != ' ') return item.At(static_cast<uint8_t>(i));
    return 0;
}

}  // namespace

bool AskYesNo(TextView question, uint8_t defaultAnswer, uint8_t row, uint8_t restoreAttr) {
    FlushKeys();
    uint8_t length = question.Length;
    uint8_t boxLeft = static_cast<uint8_t>((76 - length) / 2 - 3);
    uint8_t width = static_cast<uint8_t>(length + 4);
    DrawBox(ChoiceAttr, boxLeft, row, width, 3, true, true);
    WriteAt(question, ChoiceAttr, static_cast<uint8_t>(boxLeft + 2), static_cast<uint8_t>(row + 1));
    // This is the box's last column, from which the list takes its place: a 20-character question
    // has its box at 25 to 48 and the cursor at 48.
    GotoXY(static_cast<uint8_t>(boxLeft + length + 3), static_cast<uint8_t>(row + 1));
    Text255 result;
    // The default goes first because the list starts on item 1; anything but Y or y means No.
    if (UpperChar(defaultAnswer) == 'Y')
        ChooseFromList(Lit("Y|N"), Lit("Yes|No "), result, restoreAttr);
    else
        ChooseFromList(Lit("N|Y"), Lit("No |Yes"), result, restoreAttr);
    ClearBox(restoreAttr, boxLeft, row, width, 3);
    return result.Length() > 0 && result.At(1) == 'Y';
}

void ChooseFromList(TextView keys, TextView labels, Text255& result, uint8_t restoreAttr) {
    uint8_t width = ItemWidth(labels);
    // The last label must be padded too: "Yes|No " gives 8 / 4 = 2 items, but without its final
    // blank 7 / 4 = 1, losing No.
    uint8_t count = static_cast<uint8_t>((labels.Length + 1) / (width + 1));
    if (count > kMostItems) count = kMostItems;
    uint8_t x = WhereX();
    uint8_t y = WhereY();
    // Near the right edge the list flips to the cursor's left: x 74 and width 3 give columns 69 to
    // 73.
    uint8_t left =
        x + 3 + width < 78 ? static_cast<uint8_t>(x + 3) : static_cast<uint8_t>(x - width - 2);
    // Normally item 1 shares the cursor's row; too low, the box ends on that row instead.
    uint8_t top =
        y - 1 + count < 24 ? static_cast<uint8_t>(y - 1) : static_cast<uint8_t>(y - count - 1);
    DrawBox(ChoiceAttr, left, top, static_cast<uint8_t>(width + 2), static_cast<uint8_t>(count + 2),
            true, true);
    for (uint16_t k = 1; k <= count; ++k)
        WriteAt(Item(labels, width, static_cast<uint8_t>(k)), ChoiceAttr,
                static_cast<uint8_t>(left + 1), static_cast<uint8_t>(top + k));
    uint8_t current = 1;
    uint8_t cursorRow = 1;
    KeyCode key = 0;
    do {
        Text255 item = Item(labels, width, current);
        uint8_t itemRow = static_cast<uint8_t>(top + cursorRow);
        WriteAt(item, kHighlightAttr, static_cast<uint8_t>(left + 1), itemRow);
        key = UpperChar(GetKey());
        // Unhighlight before the selection moves, while itemRow still names the old row.
        WriteAt(item, ChoiceAttr, static_cast<uint8_t>(left + 1), itemRow);
        if (key == KeyUp) {
            if (current > 1) {
                --current;
                --cursorRow;
            }
        } else if (key == KeyDown) {
            if (current < count) {
                ++current;
                ++cursorRow;
            }
        } else if (key == KeyEnter || key == KeyEsc || key == KeySpace) {
            // Space confirms nothing and moves nothing.
        } else {
            bool found = false;
            for (uint16_t k = 1; k <= count && !found; ++k) {
                if (FirstNonBlank(Item(labels, width, static_cast<uint8_t>(k))) == key) {
                    current = static_cast<uint8_t>(k);
                    // A matching letter selects and confirms at once, so LastKey then holds Enter,
                    // not the letter.
                    key = KeyEnter;
                    found = true;
                }
            }
            if (!found) Beep(3);
        }
    } while (key != KeyEnter && key != KeyEsc);
    // Tells Esc apart from a chosen N, as both can return "N".
    LastKey = key;
    ClearBox(restoreAttr, left, top, static_cast<uint8_t>(width + 2),
             static_cast<uint8_t>(count + 2));
    if (key == KeyEsc)
        result = Lit("N");
    else
        result = Item(keys, ItemWidth(keys), current);
}
