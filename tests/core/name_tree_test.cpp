/*
 * Checks a tree of name=value entries that is read from text files, where braces nest a block
 * under the entry before them, or built with Add. Top-level entries hang in hash buckets and
 * children in a list under their parent. In both places a repeated name stays out of the list and
 * is chained off its first definition, so a list walk meets a name once and NextSameName gives the
 * rest. The tests load or add entries, then follow these links before and after removals, since a
 * removal may have to move a later definition into the place of the first.
 */
#include "core/name_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "temp_dir.h"

namespace {

// Laps belongs to Race=Opening, the entry just before its brace. Race=Second repeats a name and
// has no block.
const char kSeasonExample[] = "Season=2002\n"
                              "{\n"
                              "  Race=Opening\n"
                              "  {\n"
                              "    Laps=58   // a comment\n"
                              "  }\n"
                              "  Race=Second\n"
                              "}\n";

void ExpectSeasonExample(NameTree& tree) {
    for (const char* spelling : {"Season", "season", "SEASON", "sEaSoN"}) {
        ASSERT_NE(tree.GetValue(spelling), nullptr) << spelling;
        EXPECT_STREQ(tree.GetValue(spelling), "2002") << spelling;
    }
    NameTreeNode* season = tree.Find("Season");
    ASSERT_NE(season, nullptr);
    EXPECT_EQ(season->Parent(), nullptr);
    EXPECT_EQ(season->NextSameName(), nullptr);
    // Two Race lines count as one child: the second is reached by race->NextSameName() and not by
    // Child(1) or NextSibling(), yet its Parent() is still season.
    ASSERT_EQ(season->ChildCount(), 1);

    NameTreeNode* race = season->Child(0);
    ASSERT_NE(race, nullptr);
    EXPECT_STREQ(race->GetName(), "Race");
    EXPECT_STREQ(race->GetValue(), "Opening");
    EXPECT_EQ(race->Parent(), season);
    EXPECT_EQ(season->Child(1), nullptr);
    EXPECT_EQ(season->FindChild("RACE"), race);

    NameTreeNode* laps = race->FindChild("laps");
    ASSERT_NE(laps, nullptr);
    EXPECT_STREQ(laps->GetValue(), "58");
    EXPECT_EQ(laps->Parent(), race);

    NameTreeNode* second = race->NextSameName();
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->GetValue(), "Second");
    EXPECT_EQ(second->Parent(), season);
    EXPECT_EQ(second->ChildCount(), 0);
    EXPECT_EQ(race->NextSibling(), nullptr);
}

// Collects the values of a same-name chain, in order.
std::string ChainValues(const NameTreeNode* node) {
    // Starts at the node it is given, so a later definition yields just the tail of its chain, and
    // null yields an empty string.
    std::string values;
    for (; node != nullptr; node = node->NextSameName()) {
        values += node->GetValue();
        values += ';';
    }
    return values;
}

// Collects the names of a child list, in order.
std::string ChildNames(const NameTreeNode* parent) {
    std::string names;
    for (const NameTreeNode* child = parent->Child(0); child != nullptr; child = child->NextSibling()) {
        names += child->GetName();
        names += ';';
    }
    return names;
}

} // namespace

TEST(NameTree, SeasonExampleFromPlainAndGzipFiles) {
    TempDir dir;
    for (const std::string& path :
         {dir.Write("season.gdb", kSeasonExample), dir.WriteGzip("packed.gdb", kSeasonExample)}) {
        NameTree tree;
        ASSERT_TRUE(tree.LoadFile(path.c_str(), nullptr)) << path;
        ExpectSeasonExample(tree);
        // FileIndex registers a path it does not know, so the count of 1 after this call shows
        // that LoadFile had already registered it.
        const int index = tree.FileIndex(path.c_str());
        EXPECT_EQ(index, 0);
        EXPECT_EQ(tree.FileCount(), 1);
        EXPECT_EQ(tree.Find("Season")->FileIndex(), index);
        EXPECT_EQ(tree.Find("Season")->Child(0)->FindChild("Laps")->FileIndex(), index);
    }
}

TEST(NameTree, HashFollowsTheWeightedByteFormula) {
    // Expected buckets worked out by hand from
    // (u(s[0]) + 11 u(s[n/6]) + 945 u(s[n/2]) + 10097 u(s[n-1])) mod 9, u = upper-cased unsigned byte.
    struct Case {
        const char* name;
        int bucket;
    };
    // For "Game Name", n is 9, so the picks are s[0], s[1], s[4] (the blank) and s[8]. Names under
    // six characters use s[0] twice. A number and its digit sum leave the same remainder mod 9,
    // which makes a new case quick to check: 727719 adds up to 33, and 33 mod 9 is 6.
    const Case cases[] = {
        {nullptr, -1},
        {"", 0},
        {"A", 4},            // 65 * 11054 = 718510
        {"a", 4},            // folds to A
        {"J", 4},            // 74 * 11054 = 817996
        {"ab", 3},           // 65 + 11*65 + 945*66 + 10097*66 = 729552
        {"Laps", 1},         // 76 + 11*76 + 945*80 + 10097*83 = 913647
        {"Season", 8},       // 83 + 11*69 + 945*83 + 10097*78 = 866843
        {"Game Name", 6},    // 71 + 11*65 + 945*32 + 10097*69 = 727719
        {"ABCDEFGHIJKL", 6}, // 65 + 11*67 + 945*71 + 10097*76 = 835269
        {"\xE9t\xE9", 7},    // 233 + 11*233 + 945*84 + 10097*233 = 2434777
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameTree::Hash(c.name), c.bucket) << (c.name ? c.name : "(null)");
    }
}

TEST(NameTree, TopLevelEntriesLiveInTheirHashBucket) {
    NameTree tree;
    NameTreeNode* a = tree.Add("A", "1", nullptr, nullptr);
    NameTreeNode* j = tree.Add("J", "2", nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    // A and J share bucket 4. A bucket of -1 makes the lookup work out the hash itself; a wrong
    // bucket is not corrected, and 9 is past the last one, 8.
    EXPECT_EQ(tree.FindInBucket("a", 4), a);
    EXPECT_EQ(tree.FindInBucket("J", -1), j);
    EXPECT_EQ(a->NextSibling(), j);
    EXPECT_EQ(tree.FindInBucket("A", 3), nullptr);
    EXPECT_EQ(tree.FindInBucket("A", 9), nullptr);
    EXPECT_EQ(tree.FindInBucket(nullptr, 4), nullptr);
    EXPECT_EQ(a->FileIndex(), -1);
}

TEST(NameTree, RepeatedNamesChainOffTheFirstDefinition) {
    TempDir dir;
    const std::string path = dir.Write("names.gdb", "Game Name=First\n"
                                                    "Game Name=Second\n"
                                                    "Car\n"
                                                    "{\n"
                                                    "  Game Name=Inner1\n"
                                                    "  Other=x\n"
                                                    "  game name=Inner2\n"
                                                    "}\n");
    NameTree tree;
    ASSERT_TRUE(tree.LoadFile(path.c_str(), nullptr));
    EXPECT_STREQ(tree.GetValue("game name"), "First");
    EXPECT_EQ(ChainValues(tree.Find("Game Name")), "First;Second;");

    NameTreeNode* car = tree.Find("Car");
    ASSERT_NE(car, nullptr);
    EXPECT_STREQ(car->GetValue(), "");
    // Three entries but two names: game name=Inner2 joins the chain of Inner1 and keeps its own
    // spelling.
    EXPECT_EQ(car->ChildCount(), 2);
    EXPECT_EQ(ChildNames(car), "Game Name;Other;");
    EXPECT_EQ(ChainValues(car->FindChild("GAME NAME")), "Inner1;Inner2;");
    EXPECT_STREQ(car->FindChild("Game Name")->NextSameName()->GetName(), "game name");
    EXPECT_EQ(car->FindChild(nullptr), nullptr);
    EXPECT_EQ(car->Child(-1), nullptr);
}

TEST(NameTree, CommentsBlanksAndTrailingNotesAreSkipped) {
    TempDir dir;
    const std::string path = dir.Write("notes.gdb", "// only a comment\n"
                                                    "\n"
                                                    "      \n"
                                                    "\t\r\n"
                                                    "name=value // note\n"
                                                    "   spaced name   =   spaced value   \r\n"
                                                    "bare\n"
                                                    "empty=\n");
    NameTree tree;
    NameTreeNode* root = tree.Add("Root", nullptr, nullptr, nullptr);
    ASSERT_TRUE(tree.LoadFile(path.c_str(), root));
    EXPECT_EQ(ChildNames(root), "name;spaced name;bare;empty;");
    EXPECT_STREQ(root->FindChild("name")->GetValue(), "value");
    EXPECT_STREQ(root->FindChild("spaced name")->GetValue(), "spaced value");
    EXPECT_STREQ(root->FindChild("bare")->GetValue(), "");
    EXPECT_STREQ(root->FindChild("empty")->GetValue(), "");
    // Entries loaded under a node take that node's file index and not the index of the file. Root
    // was added without a file, so both are -1 here.
    EXPECT_EQ(root->FindChild("name")->FileIndex(), root->FileIndex());
    EXPECT_EQ(tree.Find("name"), nullptr);
}

TEST(NameTree, BracesAtTheStartUnbalancedOrSurplus) {
    struct Case {
        const char* text;
        const char* topLevel; // names expected at top level
        const char* absent;   // a name that must not be at top level
    };
    // In the first case the brace has no entry before it, so A and B stay at top level. In the
    // last, the text after the brace on its line is dropped and C goes into A's block.
    const Case cases[] = {
        {"{\nA=1\nB=2\n}\nC=3\n", "A B C", "X"},
        {"A=1\n}\nB=2\n", "A", "B"}, // a surplus "}" ends the load
        {"A=1\n{\nC=3\n", "A", "C"}, // a missing "}" ends the block at the end of the file
        {"A=1\n{ ignored rest\nC=3\n}\nD=4\n", "A D", "C"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        NameTree tree;
        const std::string path = dir.Write("braces.gdb", c.text);
        ASSERT_TRUE(tree.LoadFile(path.c_str(), nullptr)) << c.text;
        std::string names = c.topLevel;
        for (size_t start = 0; start < names.size();) {
            size_t end = names.find(' ', start);
            if (end == std::string::npos) {
                end = names.size();
            }
            const std::string name = names.substr(start, end - start);
            ASSERT_NE(tree.Find(name.c_str()), nullptr) << c.text << " / " << name;
            EXPECT_EQ(tree.Find(name.c_str())->Parent(), nullptr);
            start = end + 1;
        }
        EXPECT_EQ(tree.Find(c.absent), nullptr) << c.text;
    }
    // The table shows that C is absent at top level; this load shows that it was kept inside A's
    // block.
    NameTree tree;
    ASSERT_TRUE(tree.LoadFile(dir.Write("open.gdb", "A=1\n{\nC=3\n").c_str(), nullptr));
    ASSERT_NE(tree.Find("A")->FindChild("C"), nullptr);
    EXPECT_STREQ(tree.Find("A")->FindChild("C")->GetValue(), "3");
}

TEST(NameTree, SecondFileAndRemoveFile) {
    TempDir dir;
    const std::string first = dir.Write("first.gdb", "Name=first\nOnly1=x\nName=again\n");
    const std::string second = dir.Write("second.gdb", "Name=second\nOnly2=y\n{\nChild=z\n}\n");
    NameTree tree;
    ASSERT_TRUE(tree.LoadFile(first.c_str(), nullptr));
    ASSERT_TRUE(tree.LoadFile(second.c_str(), nullptr));
    EXPECT_STREQ(tree.GetValue("Name"), "first");
    EXPECT_EQ(ChainValues(tree.Find("Name")), "first;again;second;");
    EXPECT_EQ(tree.FileIndex(first.c_str()), 0);
    EXPECT_EQ(tree.FileIndex(second.c_str()), 1);
    EXPECT_EQ(tree.Find("Only2")->FileIndex(), 1);
    EXPECT_EQ(tree.Find("Only2")->FindChild("Child")->FileIndex(), 1);

    // Takes out the entries with file index 0: first and again leave the chain, and second becomes
    // the first definition. The name stays registered, so the index of second.gdb does not shift
    // and a reload adds no new file.
    EXPECT_TRUE(tree.RemoveFile(first.c_str()));
    EXPECT_STREQ(tree.GetValue("Name"), "second");
    EXPECT_EQ(ChainValues(tree.Find("Name")), "second;");
    EXPECT_EQ(tree.Find("Only1"), nullptr);
    EXPECT_STREQ(tree.GetValue("Only2"), "y");
    EXPECT_EQ(tree.FileIndex(first.c_str()), 0);
    EXPECT_FALSE(tree.RemoveFile(first.c_str()));

    // Loading the file again adds its entries after the remaining ones.
    ASSERT_TRUE(tree.LoadFile(first.c_str(), nullptr));
    EXPECT_EQ(ChainValues(tree.Find("Name")), "second;first;again;");
    EXPECT_EQ(tree.FileCount(), 2);

    EXPECT_TRUE(tree.RemoveFile(second.c_str()));
    EXPECT_EQ(ChainValues(tree.Find("Name")), "first;again;");
    EXPECT_EQ(tree.Find("Only2"), nullptr);

    // An unknown name is registered and removes nothing.
    EXPECT_FALSE(tree.RemoveFile("never loaded.gdb"));
    EXPECT_EQ(tree.FileCount(), 3);
}

TEST(NameTree, NamesWithBytesAbove127) {
    TempDir dir;
    // \x63 is a plain c. Written as a letter it would be taken as a further hex digit of \xFC, and
    // so would the C in the lookup below.
    const std::string path =
        dir.Write("accents.gdb", "\xC9t\xE9=summer\n\xE9t\xE9=lower\nR\xFC\x63kspiegel=1\n");
    NameTree tree;
    ASSERT_TRUE(tree.LoadFile(path.c_str(), nullptr));
    EXPECT_STREQ(tree.GetValue("\xC9t\xE9"), "summer");
    EXPECT_STREQ(tree.GetValue("\xC9T\xE9"), "summer");
    // Only a to z fold: the two accented capitals differ.
    EXPECT_STREQ(tree.GetValue("\xE9t\xE9"), "lower");
    EXPECT_STREQ(tree.GetValue("r\xFC\x43KSPIEGEL"), "1");
    EXPECT_EQ(tree.FindInBucket("\xE9t\xE9", 7), tree.Find("\xE9t\xE9"));
}

TEST(NameTree, LoadFailuresLeaveTheTreeUnchanged) {
    TempDir dir;
    NameTree tree;
    tree.Add("Keep", "1", nullptr, nullptr);
    EXPECT_FALSE(tree.LoadFile(dir.File("missing.gdb").c_str(), nullptr));
    EXPECT_FALSE(tree.LoadFile(nullptr, nullptr));
    // A file that cannot be opened is not registered; the empty file at the end is, although its
    // load fails too.
    EXPECT_EQ(tree.FileCount(), 0);
    EXPECT_STREQ(tree.GetValue("Keep"), "1");
    EXPECT_EQ(tree.GetValue("Absent"), nullptr);

    // A compressed file cut short adds none of the entries before the damage.
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "Driver" + std::to_string(i) + "=" + std::to_string(i * 7) + "\n";
    }
    const std::string packed = ReadAll(dir.WriteGzip("whole.gdb", text));
    const std::string cut = dir.Write("cut.gdb", packed.substr(0, packed.size() / 2));
    EXPECT_FALSE(tree.LoadFile(cut.c_str(), nullptr));
    EXPECT_EQ(tree.FileCount(), 0);
    // Driver0 is the first line of the text, so a loader that kept what it had read before the
    // damage would have it here.
    EXPECT_EQ(tree.GetValue("Driver0"), nullptr);

    // An empty file opens but yields no line.
    const std::string empty = dir.Write("empty.gdb", "");
    EXPECT_FALSE(tree.LoadFile(empty.c_str(), nullptr));
    EXPECT_EQ(tree.FileCount(), 1);
}

TEST(NameTree, OverlongLinesAreCutAndTheirRestSkipped) {
    const std::string longValue(595, 'x');
    const std::string exact(509, 'y'); // "K=" + 509 characters: exactly 511, its line feed read apart
    const std::string longName(300, 'n');
    // Long= with its value is 600 characters, so 511 are read and the other 89 skipped. The K line
    // fills the limit exactly and leaves just its line feed, which must not cost the After line.
    // Names and values are then cut to 255, and the last line has no line feed at all.
    const std::string text = "Long=" + longValue + "\n" + "K=" + exact + "\n" + "After=2\n" + longName +
                             "=v\n" + "Last=" + std::string(700, 'z');
    TempDir dir;
    NameTree tree;
    ASSERT_TRUE(tree.LoadFile(dir.Write("long.gdb", text).c_str(), nullptr));
    EXPECT_EQ(std::string(tree.GetValue("Long")), std::string(255, 'x'));
    EXPECT_EQ(std::string(tree.GetValue("K")), std::string(255, 'y'));
    EXPECT_STREQ(tree.GetValue("After"), "2");
    EXPECT_STREQ(tree.GetValue(std::string(255, 'n').c_str()), "v");
    EXPECT_EQ(std::string(tree.GetValue("Last")), std::string(255, 'z'));
    // The tail of the long line did not become an entry.
    EXPECT_EQ(tree.Find(std::string(595 + 5 - 511, 'x').c_str()), nullptr);
}

TEST(NameTree, HostileNestingIsParsedFlatBeyondTheDepthLimit) {
    constexpr int kLevels = 5000;
    std::string text;
    for (int i = 0; i < kLevels; ++i) {
        text += "N=" + std::to_string(i) + "\n{\n";
    }
    text += "Leaf=1\n";
    for (int i = 0; i < kLevels; ++i) {
        text += "}\n";
    }
    text += "After=2\n";
    TempDir dir;
    NameTree tree;
    ASSERT_TRUE(tree.LoadFile(dir.Write("deep.gdb", text).c_str(), nullptr));
    // Braces beyond the limit still have to be counted. If they were not, their closing braces
    // would end outer blocks too early, and a surplus one would end the load before After.
    EXPECT_STREQ(tree.GetValue("After"), "2");
    EXPECT_EQ(tree.Find("After")->Parent(), nullptr);

    // Real nesting stops at the limit; deeper entries join the deepest block.
    int depth = 0;
    NameTreeNode* node = tree.Find("N");
    // FindChild returns the first definition, so this goes down one level a step and ends on the
    // first N without an N below it.
    while (node->FindChild("N") != nullptr) {
        node = node->FindChild("N");
        ++depth;
    }
    EXPECT_EQ(depth, NameTree::kMaxDepth);
    NameTreeNode* deepest = node->Parent();
    EXPECT_EQ(ChildNames(deepest), "N;Leaf;");
    int chain = 0;
    for (NameTreeNode* n = node; n != nullptr; n = n->NextSameName()) {
        ++chain;
    }
    // N=0 to N=kMaxDepth - 1 nest, one a level. The rest, from N=kMaxDepth on, share the deepest
    // block and so form a single chain.
    EXPECT_EQ(chain, kLevels - NameTree::kMaxDepth);

    // Endless "{" lines without an entry before them.
    std::string opens;
    for (int i = 0; i < 100000; ++i) {
        opens += "{\n";
    }
    NameTree open;
    ASSERT_TRUE(open.LoadFile(dir.Write("open.gdb", opens + "X=1\n").c_str(), nullptr));
    EXPECT_STREQ(open.GetValue("X"), "1");
}

TEST(NameTree, DeepTreesAndLongChainsAreFreedWithoutRecursion) {
    NameTree tree;
    NameTreeNode* parent = tree.Add("Root", nullptr, nullptr, nullptr);
    for (int i = 0; i < 200000; ++i) {
        // Each Level is the child of the one before. A destructor that recursed into children
        // would need 200000 nested calls and could exhaust the stack; the 10000 later Root entries
        // test the same for chains.
        parent = tree.Add("Level", nullptr, nullptr, parent);
    }
    for (int i = 0; i < 10000; ++i) {
        tree.Add("Root", "later", nullptr, nullptr);
    }
    ASSERT_NE(parent, nullptr);
    // Frees the whole subtree, parent included, so that pointer must not be used from here on. The
    // next Root takes the place and brings none of the removed children.
    tree.RemoveNode(tree.Find("Root"));
    EXPECT_STREQ(tree.GetValue("Root"), "later");
    EXPECT_EQ(tree.Find("Root")->ChildCount(), 0);
    tree.Clear();
    EXPECT_EQ(tree.Find("Root"), nullptr);
}

TEST(NameTree, RemoveNodeOfEachKindUnderAParent) {
    NameTree tree;
    NameTreeNode* p = tree.Add("P", nullptr, nullptr, nullptr);
    NameTreeNode* a1 = tree.Add("A", "1", nullptr, p);
    NameTreeNode* b = tree.Add("B", nullptr, nullptr, p);
    NameTreeNode* a2 = tree.Add("A", "2", nullptr, p);
    NameTreeNode* a3 = tree.Add("A", "3", nullptr, p);
    NameTreeNode* c = tree.Add("C", nullptr, nullptr, p);
    // The two Deep entries tell whose children survive when a2 takes the place of a1: its own,
    // while those of a1 go with it.
    tree.Add("Deep", "a1's", nullptr, a1);
    tree.Add("Deep", "a2's", nullptr, a2);
    EXPECT_EQ(ChildNames(p), "A;B;C;");

    // A first definition with later ones: the next takes its place, between the same siblings.
    tree.RemoveNode(a1);
    EXPECT_EQ(ChildNames(p), "A;B;C;");
    EXPECT_EQ(p->Child(0), a2);
    EXPECT_EQ(p->FindChild("a"), a2);
    EXPECT_EQ(ChainValues(a2), "2;3;");
    EXPECT_STREQ(a2->FindChild("Deep")->GetValue(), "a2's");

    // A later definition: unlinked from the chain, at its end too.
    NameTreeNode* a4 = tree.Add("A", "4", nullptr, p);
    tree.RemoveNode(a3);
    EXPECT_EQ(ChainValues(a2), "2;4;");
    tree.RemoveNode(a4);
    EXPECT_EQ(ChainValues(a2), "2;");
    // Adding after the end of the chain was removed checks that a2 is the end again; the chain
    // from the new node holds just 5.
    EXPECT_EQ(ChainValues(tree.Add("A", "5", nullptr, p)), "5;");
    EXPECT_EQ(ChainValues(a2), "2;5;");

    // First definitions without later ones: middle, then last, then first of the list.
    tree.RemoveNode(b);
    EXPECT_EQ(ChildNames(p), "A;C;");
    tree.RemoveNode(c);
    EXPECT_EQ(ChildNames(p), "A;");
    // C was the last child, so D must now be linked after A and not after the removed node.
    tree.Add("D", nullptr, nullptr, p);
    EXPECT_EQ(ChildNames(p), "A;D;");
    tree.RemoveNode(a2);
    EXPECT_EQ(ChildNames(p), "A;D;");
    EXPECT_STREQ(p->Child(0)->GetValue(), "5");
    tree.RemoveNode(p->Child(0));
    EXPECT_EQ(ChildNames(p), "D;");
    tree.RemoveNode(p->Child(0));
    EXPECT_EQ(p->ChildCount(), 0);
    EXPECT_EQ(ChildNames(tree.Add("E", nullptr, nullptr, p)->Parent()), "E;");
}

TEST(NameTree, RemoveNodeOfEachKindAtTopLevel) {
    // A, J and S share bucket 4.
    NameTree tree;
    // The letters are nine apart (65, 74, 83), so they leave the same remainder mod 9 and form one
    // sibling list: A, J, S.
    NameTreeNode* a1 = tree.Add("A", "1", nullptr, nullptr);
    NameTreeNode* j = tree.Add("J", "j", nullptr, nullptr);
    NameTreeNode* a2 = tree.Add("A", "2", nullptr, nullptr);
    tree.Add("S", "s", nullptr, nullptr);
    tree.Add("Child", nullptr, nullptr, a1);

    tree.RemoveNode(a1);
    EXPECT_EQ(tree.FindInBucket("A", 4), a2);
    // a2 sat in the chain of a1 and now heads the bucket, so it has to take over the link to J.
    EXPECT_EQ(a2->NextSibling(), j);
    EXPECT_EQ(a2->NextSameName(), nullptr);
    EXPECT_EQ(a2->ChildCount(), 0);
    EXPECT_STREQ(tree.GetValue("S"), "s");

    tree.RemoveNode(j);
    EXPECT_STREQ(tree.GetValue("S"), "s");
    EXPECT_EQ(a2->NextSibling(), tree.Find("S"));
    tree.RemoveNode(a2);
    EXPECT_EQ(tree.GetValue("A"), nullptr);
    EXPECT_STREQ(tree.GetValue("S"), "s");
    tree.RemoveNode(tree.Find("S"));
    EXPECT_EQ(tree.FindInBucket("S", 4), nullptr);
    // The bucket was emptied just before, so this entry must become its head.
    NameTreeNode* fresh = tree.Add("J", "again", nullptr, nullptr);
    EXPECT_EQ(tree.FindInBucket("J", 4), fresh);
    tree.RemoveNode(nullptr);
}

TEST(NameTree, FileRegistryAndClearing) {
    NameTree tree;
    EXPECT_EQ(tree.FileIndex(nullptr), -1);
    EXPECT_EQ(tree.FileIndex("a.gdb"), 0);
    EXPECT_EQ(tree.FileIndex("B.gdb"), 1);
    EXPECT_EQ(tree.FileIndex("A.GDB"), 0);
    // Names are compared in their escaped form, so either spelling finds the same file.
    EXPECT_EQ(tree.FileIndex("what?.gdb"), 2);
    // The character ? is byte 3f, which the escaped form writes as +~3f.
    EXPECT_EQ(tree.FileIndex("what+~3f.gdb"), 2);
    EXPECT_EQ(tree.FileCount(), 3);

    NameTreeNode* top = tree.Add("Top", "v", "b.gdb", nullptr);
    EXPECT_EQ(top->FileIndex(), 1);
    // Under a parent the file name is not used: a.gdb is index 0, but Inner takes index 1 from
    // Top.
    EXPECT_EQ(tree.Add("Inner", nullptr, "a.gdb", top)->FileIndex(), 1);
    EXPECT_EQ(tree.Add(nullptr, "v", nullptr, nullptr), nullptr);

    tree.ClearBuckets();
    EXPECT_EQ(tree.Find("Top"), nullptr);
    EXPECT_EQ(tree.FileCount(), 3);
    EXPECT_EQ(tree.FileIndex("b.gdb"), 1);

    tree.Add("Top", "v", "b.gdb", nullptr);
    tree.Clear();
    EXPECT_EQ(tree.Find("Top"), nullptr);
    EXPECT_EQ(tree.FileCount(), 0);
    // Clear forgets the file names but goes on counting, so an index from before it is not given
    // out again: a.gdb was 0 and is now 3. ClearBuckets above drops the entries and keeps the
    // names.
    EXPECT_EQ(tree.NextFileIndex(), 3);
    EXPECT_EQ(tree.FileIndex("a.gdb"), 3);
}

TEST(NameTree, TrimEntryText) {
    struct Case {
        const char* text;
        int outSize;
        const char* expected;
    };
    // The size includes the closing zero: with 4, abcdef keeps abc. With 5, the last text is cut
    // to ab and two blanks, which are then dropped too. Control characters such as \x01 count as
    // blanks.
    const Case cases[] = {
        {"  name  ", 256, "name"}, {"value // note", 256, "value"},
        {"a//b//c", 256, "a"},     {"//only", 256, ""},
        {"\t\r\n \x01", 256, ""},  {"\xA0x\xA0", 256, "\xA0x\xA0"}, // bytes above 127 are not blanks
        {"abcdef", 4, "abc"},      {"ab   cd", 5, "ab"}, // cut to fit, then its trailing blanks dropped
        {nullptr, 256, ""},
    };
    for (const Case& c : cases) {
        char out[256];
        // The filler shows a write beyond outSize, since the byte there must still be #.
        std::fill(std::begin(out), std::end(out), '#');
        NameTree::TrimEntryText(c.text, out, c.outSize);
        EXPECT_STREQ(out, c.expected) << (c.text ? c.text : "(null)");
        if (c.outSize < 256) {
            EXPECT_EQ(out[c.outSize], '#') << "wrote past the output";
        }
    }
    char shared[] = "   in place  // c";
    NameTree::TrimEntryText(shared, shared, sizeof shared);
    EXPECT_STREQ(shared, "in place");
}

TEST(NameTree, AddTrimsNameAndValueToTheirLimits) {
    NameTree tree;
    const std::string longName(400, 'N');
    // The two leading blanks go before the cut, so the name keeps 255 letters and not 253.
    NameTreeNode* node = tree.Add(("  " + longName).c_str(), ("  v  // c"), nullptr, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::string(node->GetName()), std::string(255, 'N'));
    EXPECT_STREQ(node->GetValue(), "v");
    EXPECT_EQ(tree.Find(std::string(255, 'n').c_str()), node);
    // A value of blanks becomes an empty string and not null, which tree.GetValue returns for an
    // absent name.
    EXPECT_STREQ(tree.Add("blank", "   ", nullptr, nullptr)->GetValue(), "");
}
