// The batch shapes of bench/Batch.cpp through Debian's
// golang-github-minio-md5-simd-dev, a multi-lane MD5 that Go object stores
// use, as a black-box baseline for bench/batch.sh: one line a shape, its key
// and MB/s (the fastest of several turns, about 0.3 s in all). Each message
// goes through a hasher of one md5-simd server, taken by LANES goroutines
// (default 16) that each take the next message in turn, so that the server
// has that many streams to fill its lanes with; the streamed shape writes
// 64 KiB pieces. Every digest is checked against crypto/md5 in the first
// turn.
//
//	go run minio.go [-lanes N]   (bench/batch.sh builds it offline, GOPATH mode)
package main

import (
	"bytes"
	"crypto/md5"
	"flag"
	"fmt"
	"math"
	"os"
	"sync"
	"sync/atomic"
	"time"

	md5simd "github.com/minio/md5-simd"
)

type shape struct {
	key      string
	messages [][]byte
	piece    int // 0: each message in one write
}

// The same lengths as bench/Batch.cpp's: a xorshift64 seeded with 41.
func logUniform(count int) []int {
	lengths := make([]int, count)
	x := uint64(41)
	for i := range lengths {
		x ^= x << 13
		x ^= x >> 7
		x ^= x << 17
		u := float64(x>>11) * (1.0 / (1 << 53))
		lengths[i] = int(math.Exp(u * math.Log(65536)))
	}
	return lengths
}

func messages(data []byte, lengths []int) [][]byte {
	out := make([][]byte, len(lengths))
	at := 0
	for i, n := range lengths {
		out[i] = data[at : at+n]
		at += n
	}
	return out
}

func repeat(count, size int) []int {
	lengths := make([]int, count)
	for i := range lengths {
		lengths[i] = size
	}
	return lengths
}

// One turn: every message through the lanes' hashers.
func run(server md5simd.Server, lanes int, s shape, sums [][]byte) {
	var next int64 = -1
	var wg sync.WaitGroup
	for l := 0; l < lanes; l++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			h := server.NewHash()
			defer h.Close()
			for {
				i := int(atomic.AddInt64(&next, 1))
				if i >= len(s.messages) {
					return
				}
				m := s.messages[i]
				h.Reset()
				if s.piece == 0 {
					h.Write(m)
				} else {
					for at := 0; at < len(m); at += s.piece {
						end := at + s.piece
						if end > len(m) {
							end = len(m)
						}
						h.Write(m[at:end])
					}
				}
				sums[i] = h.Sum(sums[i][:0])
			}
		}()
	}
	wg.Wait()
}

func main() {
	lanes := flag.Int("lanes", 16, "goroutines, each with a hasher of its own")
	flag.Parse()
	data := make([]byte, 112<<20)
	x := uint64(1321)
	for i := 0; i+8 <= len(data); i += 8 {
		x ^= x << 13
		x ^= x >> 7
		x ^= x << 17
		for b := 0; b < 8; b++ {
			data[i+b] = byte(x >> (8 * b))
		}
	}
	shapes := []shape{
		{"32x4KiB", messages(data, repeat(32, 4096)), 0},
		{"96x64KiB", messages(data, repeat(96, 65536)), 0},
		{"96x1MiB", messages(data, repeat(96, 1<<20)), 0},
		{"16x1MiB-stream", messages(data, repeat(16, 1<<20)), 65536},
		{"1024xlog", messages(data, logUniform(1024)), 0},
		{"6144x1KiB", messages(data, repeat(6144, 1024)), 0},
		{"98304x64B", messages(data, repeat(98304, 64)), 0},
		{"1x16MiB", messages(data, repeat(1, 16<<20)), 0},
	}
	server := md5simd.NewServer()
	defer server.Close()
	for _, s := range shapes {
		sums := make([][]byte, len(s.messages))
		for i := range sums {
			sums[i] = make([]byte, 0, md5.Size)
		}
		total := 0
		for _, m := range s.messages {
			total += len(m)
		}
		start := time.Now()
		run(server, *lanes, s, sums)
		best := time.Since(start)
		for i, m := range s.messages {
			want := md5.Sum(m)
			if !bytes.Equal(sums[i], want[:]) {
				fmt.Fprintf(os.Stderr, "%s: message %d: the digest differs from crypto/md5's\n", s.key, i)
				os.Exit(1)
			}
		}
		turns := int(300 * time.Millisecond / (best + 1))
		if turns < 3 {
			turns = 3
		}
		if turns > 200 {
			turns = 200
		}
		for t := 0; t < turns; t++ {
			start := time.Now()
			run(server, *lanes, s, sums)
			if d := time.Since(start); d < best {
				best = d
			}
		}
		fmt.Printf("%s\t%.1f\n", s.key, float64(total)/1e6/best.Seconds())
	}
}
