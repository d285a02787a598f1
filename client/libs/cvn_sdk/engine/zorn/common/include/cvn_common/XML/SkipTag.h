#pragma once

#include "cvn_common/Log/Levels.h"
#include "cvn_common/XML/Listener.h"

#include <string>

namespace XML {

// Swallows an element with everything inside it.
class SkipTag : public Listener {
public:
    // depth 1 stands for one element whose start tag has already been seen.
    SkipTag(bool owned, int depth);
    // Owned, depth 1.
    explicit SkipTag(const std::string& tagName);
    ~SkipTag() override;

    Listener* startTag(std::string& tag, AttributesStorage& attributes) override;
    bool endTag(std::string& tag) override;
    // Deletes an owned skipper; resets a borrowed one to depth 1 for reuse.
    void destroyXMLListener() override;

private:
    int m_depth;
    bool m_owned;
};

// Stands for one element that should have no children: each child is logged and swallowed with its subtree.
class SkipOneTag : public Listener {
public:
    // logFormat, when not empty, is a printf format taking the child's name as its one %s argument.
    explicit SkipOneTag(const std::string& tagName, const std::string& logFormat = std::string(),
                        unsigned logLevel = Log::WRN);
    ~SkipOneTag() override;

    Listener* startTag(std::string& tag, AttributesStorage& attributes) override;
    bool endTag(std::string& tag) override;
    // Deletes the skipper only when it is owned.
    void destroyXMLListener() override;

    // An owner reuses one member instance by pointing it at each element and clearing the owned flag.
    void setTagName(const std::string& tagName) { m_tagName = tagName; }
    void setOwned(bool owned) { m_owned = owned; }

private:
    std::string m_tagName;
    std::string m_logFormat;
    unsigned m_logLevel;
    bool m_owned = true;
};

}  // namespace XML
