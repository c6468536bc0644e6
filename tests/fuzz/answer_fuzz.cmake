agent_add_fuzzer(answer_fuzz answer_fuzz.cpp api)
