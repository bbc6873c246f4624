// A library function for the embedding test; the library's panels are what is under test.
int cviTestEmbedLibMarker() {
    return 1;
}
