# Lookup cost against keys stored; `data` names the file that
# lookup_cost_data.py wrote.
set terminal svg size 760,560 dynamic font "sans,12" background rgb "white"
set title "Time per successful lookup"
set xlabel "keys stored"
set ylabel "ns per lookup (median)"
set logscale xy 2
set format x "%.0f"
set format y "%.0f"
set key outside below noenhanced
set grid
plot data index 0 using 1:2 with linespoints title "HashTable, English words", \
     data index 1 using 1:2 with linespoints title "std::unordered_map, English words", \
     data index 2 using 1:2 with linespoints title "absl::flat_hash_map, English words", \
     data index 3 using 1:2 with linespoints dashtype 2 title "HashTable, synthetic keys spread over a..z", \
     data index 4 using 1:2 with linespoints dashtype 2 title "HashTable, synthetic keys all in one bucket"
