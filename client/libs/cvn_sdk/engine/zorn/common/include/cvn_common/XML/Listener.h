#pragma once

#include "cvn_common/XML/XMLException.h"

#include <string>

namespace XML {

class AttributesStorage;
class SAXStack;

// Receives the parse events of one element and may hand a nested element to a listener of its own.
class Listener {
public:
    Listener();
    virtual ~Listener();

    // One character of element text; carriage returns never arrive. Appends it to the text by default.
    virtual void addChar(char c);
    // Called once on a listener just returned by startTag, with that tag.
    virtual void onFirstTag(std::string& tag, AttributesStorage& attributes);
    // Returns the listener for the new element (the stack takes it over), or null to go on receiving its content.
    virtual Listener* startTag(std::string& tag, AttributesStorage& attributes) = 0;
    // Returns true when the ending element is the listener's own; the stack then pops it and calls
    // destroyXMLListener.
    virtual bool endTag(std::string& tag) = 0;
    // True makes a newly returned listener take the place of the current one instead of stacking on it.
    virtual bool isReplace();
    // Called when the stack lets go of the listener. Deletes it by default; a listener owned elsewhere (the root,
    // a member) overrides this to reset itself instead.
    virtual void destroyXMLListener();

    const std::string& getText() const { return m_text; }
    // The place of the last start or end tag reported to this listener.
    const StreemPosition& getPosition() const { return m_position; }

protected:
    std::string m_text;
    StreemPosition m_position;

private:
    friend class SAXStack;
};

}  // namespace XML
