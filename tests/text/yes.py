from harness import case, run

run([
    case(["sh", "-c", "yes | head -c 11"], out="y \ny \ny \ny ", name="each word is followed by a blank"),
    case(["sh", "-c", "yes a b | head -c 20"], out="a b \na b \na b \na b \n"),
    case(["sh", "-c", "yes '' | head -c 6"], out=" \n \n \n"),
    case(["sh", "-c", "exec yes >/dev/full"], err="yes: write error: no space left on device/quota exceeded\n", status=1,
         name="output that can't be written ends the run"),
])
