#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

struct XXH3_state_s;

// The digest of a text: the 128 bits of XXH3 over its bytes, in hexadecimal. It tells two texts apart, not a
// text made to look like another: a document's text is compared only with an earlier text of the same feed,
// which its own server wrote. XXH3 reads tens of megabytes in a few milliseconds, so that a large feed is
// compared while the window's loop waits.
class TextDigest {
public:
    TextDigest();
    ~TextDigest();
    TextDigest(const TextDigest &) = delete;
    TextDigest &operator=(const TextDigest &) = delete;

    void addData(QByteArrayView bytes);
    // The digest of what was added so far, in 32 hexadecimal digits.
    QByteArray hexResult() const;

    // The digest of bytes at once.
    static QByteArray hex(QByteArrayView bytes);

private:
    struct Free {
        void operator()(XXH3_state_s *state) const;
    };
    std::unique_ptr<XXH3_state_s, Free> m_state;
};
