# Lookup time against keys stored, log-log, every container, from the
# times bench/measure.py wrote into `data`: one block per container and
# key kind, synthetic keys first, then English words, containers in the
# order HashTable, std::unordered_map, absl::flat_hash_map,
# absl::node_hash_map. From 256 keys each size comes with 1.25, 1.5 and
# 1.75 times it, so each line shows the containers' growth cycles; the
# largest point is 1.75 times 1,048,576.
set terminal svg size 820,600 dynamic font "sans,12" background rgb "white"
set title "Time per successful lookup (fastest of one interleaved run's repetitions)"
set xlabel "keys stored"
set ylabel "ns per lookup"
set logscale x 4
set logscale y 2
set xrange [1:2097152]
set format x "%.0f"
set format y "%.0f"
set key outside below noenhanced maxrows 4
set grid
colours = "#1b6ac9 #d95f02 #7570b3 #1b9e77"
names = "HashTable std::unordered_map absl::flat_hash_map absl::node_hash_map"
plot for [i=1:4] data index (i - 1) using 1:2 with linespoints \
       linecolor rgb word(colours, i) pointtype 7 pointsize 0.6 \
       title word(names, i) . ", synthetic keys", \
     for [i=1:4] data index (i + 3) using 1:2 with linespoints \
       linecolor rgb word(colours, i) dashtype 2 pointtype 6 pointsize 0.6 \
       title word(names, i) . ", English words"
