// The demonstration script, written once for the program and for the
// benchmark that races it against the standard containers.
#ifndef LETTER_TABLE_DRIVER_SCRIPT_H_
#define LETTER_TABLE_DRIVER_SCRIPT_H_

#include <cstdint>

namespace driver {

// Runs the script against `table`: seven inserts, five lookups with `Find`,
// the removal of "Tozif", then the same five lookups with `operator[]`.
// `sink.Value(v)` receives each looked-up value in order and `sink.Break()`
// marks the point between the two rounds. The calls name their keys as
// literals so that the compiler sees every key's length.
template <typename Table, typename Sink>
void RunScript(Table& table, Sink& sink) {
  table.Insert("Tevask", 17000);
  table.Insert("Tozif", 6000);
  table.Insert("Ruboje", 100000);
  table.Insert("Bedrunhal", 120000);
  table.Insert("Tirmuk", 11000);
  table.Insert("Dobromeil", 21000);
  table.Insert("Tulesh", 15000);

  sink.Value(table.Find("Tozif"));
  sink.Value(table.Find("Ruboje"));
  sink.Value(table.Find("Hozep"));  // never inserted
  sink.Value(table.Find("Bedrunhal"));
  sink.Value(table.Find("Tulesh"));

  table.Remove("Tozif");
  sink.Break();

  sink.Value(table["Tozif"]);
  sink.Value(table["Ruboje"]);
  sink.Value(table["Hozep"]);
  sink.Value(table["Bedrunhal"]);
  sink.Value(table["Tulesh"]);
}

}  // namespace driver

#endif  // LETTER_TABLE_DRIVER_SCRIPT_H_
