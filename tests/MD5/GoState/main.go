// The other side of MD5State.Go (RunGoState.cmake): Go's crypto/md5 writes its
// saved states, and resumes sumwise's.
//
//	gostate write FILE    one line per length: "LENGTH HEX", the state that
//	                      MarshalBinary gives after the message's first LENGTH bytes
//	gostate resume FILE   each line's state, unmarshalled and given the rest of
//	                      the message: its sum must be the whole message's
//
// The message of every line is the same pattern, as MD5GoStateCheck.cpp makes it.
package main

import (
	"bufio"
	"bytes"
	"crypto/md5"
	"encoding"
	"encoding/hex"
	"fmt"
	"os"
	"strconv"
	"strings"
)

var lengths = []int{0, 1, 55, 56, 63, 64, 65, 127, 128, 129, 1<<20 + 3}

const extra = 100 // bytes of the message after the saved state

func message(size int) []byte {
	b := make([]byte, size)
	for i := range b {
		b[i] = byte((uint32(i) * 2654435761) >> 24)
	}
	return b
}

func write(path string) error {
	var out strings.Builder
	for _, n := range lengths {
		h := md5.New()
		h.Write(message(n + extra)[:n])
		state, err := h.(encoding.BinaryMarshaler).MarshalBinary()
		if err != nil {
			return err
		}
		fmt.Fprintf(&out, "%d %s\n", n, hex.EncodeToString(state))
	}
	return os.WriteFile(path, []byte(out.String()), 0o644)
}

func resume(path string) error {
	file, err := os.Open(path)
	if err != nil {
		return err
	}
	defer file.Close()
	lines := 0
	scanner := bufio.NewScanner(file)
	for scanner.Scan() {
		fields := strings.Fields(scanner.Text())
		if len(fields) != 2 {
			return fmt.Errorf("not a line of a length and a state: %q", scanner.Text())
		}
		n, err := strconv.Atoi(fields[0])
		if err != nil {
			return err
		}
		state, err := hex.DecodeString(fields[1])
		if err != nil {
			return err
		}
		h := md5.New()
		if err := h.(encoding.BinaryUnmarshaler).UnmarshalBinary(state); err != nil {
			return fmt.Errorf("length %d: %v", n, err)
		}
		whole := message(n + extra)
		h.Write(whole[n:])
		want := md5.Sum(whole)
		if !bytes.Equal(h.Sum(nil), want[:]) {
			return fmt.Errorf("length %d: resumed %x, the whole message's %x", n, h.Sum(nil), want)
		}
		lines++
	}
	if err := scanner.Err(); err != nil {
		return err
	}
	if lines != len(lengths) {
		return fmt.Errorf("%d states, expected %d", lines, len(lengths))
	}
	fmt.Printf("Go resumed %d states\n", lines)
	return nil
}

func main() {
	if len(os.Args) != 3 || (os.Args[1] != "write" && os.Args[1] != "resume") {
		fmt.Fprintln(os.Stderr, "usage: gostate write|resume FILE")
		os.Exit(2)
	}
	var err error
	if os.Args[1] == "write" {
		err = write(os.Args[2])
	} else {
		err = resume(os.Args[2])
	}
	if err != nil {
		fmt.Fprintln(os.Stderr, "gostate:", err)
		os.Exit(1)
	}
}
