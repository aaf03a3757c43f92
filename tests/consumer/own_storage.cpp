/*
 * Counts destructor runs, so main can check that exactly one happened.
 */
#include "own_storage.h"

namespace storage {

int destroyed = 0;

Entry::~Entry() { ++destroyed; }

}  // namespace storage

int OwnStorage() { return 1; }
