// An executable that carries nothing but its version block (stamped by win_stamp_version).
int main() {
    return 0;
}
