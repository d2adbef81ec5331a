/*
 * Supplies neutral answers for the optional parts of Scintilla's lexer interface, so that a
 * derived lexer is left with the styling itself, the style names and its own name. Nothing is
 * stored here.
 */
#pragma once

#include <ILexer.h>

namespace qvx::text {

// What the program's own lexers answer alike: no properties, keyword lists, folding or sub-styles.
class Own_lexer_base : public Scintilla::ILexer5 {
public:
    // Virtual so that the delete in Release, made through this class, destroys the derived lexer
    // as well.
    virtual ~Own_lexer_base() = default;

    int SCI_METHOD Version() const override { return Scintilla::lvRelease5; }
    // The lexer frees itself, so it must be created with new and not be used or deleted after this
    // call.
    void SCI_METHOD Release() override { delete this; }
    const char* SCI_METHOD PropertyNames() override { return ""; }
    int SCI_METHOD PropertyType(const char*) override { return 0; }
    const char* SCI_METHOD DescribeProperty(const char*) override { return ""; }
    // -1 tells Scintilla that no text needs restyling after the call.
    Sci_Position SCI_METHOD PropertySet(const char*, const char*) override { return -1; }
    const char* SCI_METHOD DescribeWordListSets() override { return ""; }
    Sci_Position SCI_METHOD WordListSet(int, const char*) override { return -1; }
    void SCI_METHOD Fold(Sci_PositionU, Sci_Position, int, Scintilla::IDocument*) override {}
    void* SCI_METHOD PrivateCall(int, void*) override { return nullptr; }
    int SCI_METHOD LineEndTypesSupported() override { return 0; }
    int SCI_METHOD AllocateSubStyles(int, int) override { return -1; }
    int SCI_METHOD SubStylesStart(int) override { return -1; }
    int SCI_METHOD SubStylesLength(int) override { return 0; }
    // Without sub-styles a style is its own base, so the number is handed back unchanged.
    int SCI_METHOD StyleFromSubStyle(int sub_style) override { return sub_style; }
    int SCI_METHOD PrimaryStyleFromStyle(int style) override { return style; }
    void SCI_METHOD FreeSubStyles() override {}
    void SCI_METHOD SetIdentifiers(int, const char*) override {}
    int SCI_METHOD DistanceToSecondaryStyles() override { return 0; }
    const char* SCI_METHOD GetSubStyleBases() override { return ""; }
    int SCI_METHOD GetIdentifier() override { return 1000; }
    const char* SCI_METHOD PropertyGet(const char*) override { return ""; }
};

}
