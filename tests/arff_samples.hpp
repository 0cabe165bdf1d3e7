#pragma once
// Two small ARFF files, written by the tests that read them: the weather data with nominal
// attributes, and a file in the manner of the contact-lenses data with the ARFF syntax a reader
// meets (comments, quoted names and values, spaces, mixed case keywords, a missing value).
#include <string>

namespace arbo::samples {

// The weather rows as delimited text; below with a header line, and as an ARFF file.
inline const std::string kWeatherRows = R"(sunny,hot,high,FALSE,no
sunny,hot,high,TRUE,no
overcast,hot,high,FALSE,yes
rainy,mild,high,FALSE,yes
rainy,cool,normal,FALSE,yes
rainy,cool,normal,TRUE,no
overcast,cool,normal,TRUE,yes
sunny,mild,high,FALSE,no
sunny,cool,normal,FALSE,yes
rainy,mild,normal,FALSE,yes
sunny,mild,normal,TRUE,yes
overcast,mild,high,TRUE,yes
overcast,hot,normal,FALSE,yes
rainy,mild,high,TRUE,no
)";
inline const std::string kWeatherArff = R"(@relation weather.symbolic

@attribute outlook {sunny, overcast, rainy}
@attribute temperature {hot, mild, cool}
@attribute humidity {high, normal}
@attribute windy {TRUE, FALSE}
@attribute play {yes, no}

@data
)" + kWeatherRows;
inline const std::string kWeatherCsv = "outlook,temperature,humidity,windy,play\n" + kWeatherRows;

inline const std::string kLensesArff = "% Contact lenses, in the manner of the classic data set.\r\n"
                                       "%\r\n"
                                       "@RELATION 'contact lenses'\r\n"
                                       "\r\n"
                                       "@ATTRIBUTE 'age'\t{'young', 'pre-presbyopic', 'presbyopic'}\r\n"
                                       "@Attribute \"spectacle prescrip\" {myope,hypermetrope}\r\n"
                                       "@attribute astigmatism { no , yes }\r\n"
                                       "@attribute 'tear \\'prod\\' rate' {reduced, normal}\r\n"
                                       "@attribute contact-lenses {soft, hard, none}\r\n"
                                       "@DATA\r\n"
                                       "young,myope,no,reduced,none\r\n"
                                       "'young', myope , no, normal, soft  % a note\r\n"
                                       "young,myope,yes,normal,hard\r\n"
                                       "\r\n"
                                       "pre-presbyopic,hypermetrope,no,normal,soft\r\n"
                                       "pre-presbyopic,hypermetrope,yes,normal,?\r\n"
                                       "presbyopic,myope,yes,normal,hard\r\n"
                                       "presbyopic,hypermetrope,no,reduced,none\r\n"
                                       "presbyopic,?,yes,normal,none\r\n";
inline const std::string kLensesRows = "young,myope,no,reduced,none\n"
                                       "young,myope,no,normal,soft\n"
                                       "young,myope,yes,normal,hard\n"
                                       "pre-presbyopic,hypermetrope,no,normal,soft\n"
                                       "pre-presbyopic,hypermetrope,yes,normal,?\n"
                                       "presbyopic,myope,yes,normal,hard\n"
                                       "presbyopic,hypermetrope,no,reduced,none\n"
                                       "presbyopic,?,yes,normal,none\n";

}  // namespace arbo::samples
