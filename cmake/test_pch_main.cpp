// The program of the test programs' shared precompiled header: only its header is built.
int main() { return 0; }
