// The small calls of the option views: folder IDs from pasted links, folder links and folder names.
#include "OptionsSupport.h"

#include <gtest/gtest.h>

using namespace quillfen;

namespace {

// Each case pairs pasted text with the ID that folderID is expected to find, or with an empty
// string where none should be found; nine digits give nothing, while ten digits with spaces and a
// newline around them give the digits alone.
TEST(OptionsSupportTest, FindsFolderIDsAndMakesLinks) {
    const struct {
        const char* text;
        const char* id;
    } cases[] = {
        {"https://drive.google.com/drive/folders/1AbC_d-EfGhIj?usp=share_link", "1AbC_d-EfGhIj"},
        {"https://drive.google.com/open?id=0123456789ab", "0123456789ab"},
        {" 0123456789 \n", "0123456789"},
        {"012345678", ""},
        {"Paste a Drive folder link", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OptionsSupport::folderID(QString::fromUtf8(c.text)), QString::fromUtf8(c.id)) << c.text;
    EXPECT_EQ(OptionsSupport::folderLink("0123456789ab"),
              "https://drive.google.com/drive/folders/0123456789ab");
}

TEST(OptionsSupportTest, NamesTheLastFolderOfAPath) {
    // A trailing slash does not change the name, and the root folder's name is "/" itself.
    EXPECT_EQ(OptionsSupport::folderName("/home/ana/Desktop/To archive"), "To archive");
    EXPECT_EQ(OptionsSupport::folderName("/home/ana/Desktop/To archive/"), "To archive");
    EXPECT_EQ(OptionsSupport::folderName("/"), "/");
}

} // namespace
