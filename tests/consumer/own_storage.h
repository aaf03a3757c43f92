// The consumer's own `storage::Entry`, with a destructor of its own: a
// common pair of names, and the one the library's record had before the
// library took a namespace of its own. Had both lived in one namespace, the
// linker would have run one destructor for both types, without a word.
#ifndef LETTER_TABLE_TESTS_CONSUMER_OWN_STORAGE_H_
#define LETTER_TABLE_TESTS_CONSUMER_OWN_STORAGE_H_

#include <string>

namespace storage {

struct Entry {
  std::string label;
  double weight = 0;
  ~Entry();  // counts itself in `destroyed`
};

extern int destroyed;

}  // namespace storage

// From the consumer's own code, built as a target named `storage` where the
// consumer takes the library in as a subproject.
int OwnStorage();

#endif  // LETTER_TABLE_TESTS_CONSUMER_OWN_STORAGE_H_
