# Prints every state of tests/gdb/printers_program.cpp; the test compares
# each "$N = ..." line with tests/gdb/printers.expected.
set print pretty off
break Inspect
run
print empty_table
print table
print table.buckets._M_elems[10]
print table.buckets._M_elems[0]
print *table.buckets._M_elems[10].head
print table.buckets._M_elems[10].head->entry
print table_begin
print table_end
print bucket_second
print bucket_end
print crowded.buckets._M_elems[19]
print shrunk.buckets._M_elems[22]
set print elements 4
print crowded
print crowded.buckets._M_elems[19]
print table.buckets._M_elems[18]
